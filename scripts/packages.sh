# Sourced by scripts/run and scripts/test: installs the Debian packages that are missing.
# npm (for the browser cases' axe-core) comes with the machine's Node.js; Debian's npm package conflicts with it.
BUILD_PACKAGES="cmake g++ make pkg-config libgtk-3-dev libpng-dev zlib1g-dev libdeflate-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev libfribidi-dev libboost1.81-dev fonts-dejavu-core"
TEST_PACKAGES="libgtest-dev libbenchmark-dev xvfb openbox xdotool weston wl-clipboard xdg-desktop-portal xdg-desktop-portal-gtk wmctrl x11-utils imagemagick clang libclang-rt-14-dev desktop-file-utils appstream man-db groff-base dpkg-dev file bash-completion fonts-dejavu-extra fonts-droid-fallback fonts-noto-color-emoji fonts-lohit-deva fonts-urw-base35 at-spi2-core gir1.2-atspi-2.0 python3-gi dbus-daemon libatk-bridge2.0-0 util-linux mount python3-pil chromium chromium-driver python3-selenium nginx systemd"
# scripts/build_container.sh and its test: the root file system, the image, a runtime to run it;
# systemd-nspawn boots a Debian root to run the service as README says.
CONTAINER_PACKAGES="mmdebstrap buildah podman runc uidmap systemd-container"
RUN_PACKAGES="xvfb"
# The web engine (-DSIGBAR_WEB_ENGINE=ON): emcc, the libraries' build tools, and dpkg-source for
# Debian's source packages.
WEB_ENGINE_PACKAGES="emscripten meson ninja-build pkg-config dpkg-dev gcc bc"
# bench/serve.sh: the load generator, and nginx serving the same bytes as the reference.
BENCH_PACKAGES="wrk nginx"

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
    echo "Installing ${missing[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null ||
        { echo "apt-get install failed"; exit 1; }
}

jobs_for_build() {
    nproc 2>/dev/null || echo 2
}
