#!/usr/bin/env bash
# Builds sigbar-serve's container image from the Debian packages of a build: a Debian 12 root file
# system made by mmdebstrap (the essential packages, usr merged, then sigbar-server, sigbar-data,
# their libraries and recommended fonts; no docs, manual pages or locales; no package mirror left
# in it), committed by buildah from scratch into OUTDIR/sigbar-server.oci.tar. It runs as a user of
# its own, listens on port 8080 and holds its health check, data/container/sigbar-healthcheck, which
# asks /healthz with bash alone (the OCI format has no field to name it: the run names it, as
# data/container/compose.yaml does). The same SOURCE_DATE_EPOCH (by default the last commit's time)
# and the same state of Debian's archive give the same bytes.
# Usage: scripts/build_container.sh OUTDIR [BUILD_DIR]   (as root; BUILD_DIR defaults to build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: scripts/build_container.sh OUTDIR [BUILD_DIR]" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
build=$(cd "${2:-$top/build}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "build_container: run as root (mmdebstrap and buildah need it here)" >&2; exit 1; }
for tool in mmdebstrap buildah; do
    command -v "$tool" >/dev/null || { echo "build_container: $tool is missing (scripts/packages.sh: CONTAINER_PACKAGES)" >&2; exit 1; }
done

# version, homepage: as CMake configured them.
. "$build/install_layout.sh"
server_package="$build/sigbar-server_${version}_$(dpkg --print-architecture).deb"
data_package="$build/sigbar-data_${version}_all.deb"
if [ ! -f "$server_package" ] || [ ! -f "$data_package" ]; then
    (cd "$build" && cpack -G DEB >/dev/null)
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null) ||
        { echo "build_container: no git history here: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8

work=$(mktemp -d)
# buildah's own storage for this build alone, so that nothing of it is left on the machine.
storage=(--root "$work/storage" --runroot "$work/run" --storage-driver vfs)
container=""
cleanup() {
    [ -z "$container" ] || buildah "${storage[@]}" rm "$container" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

uid=10001
port=8080
# The program's own user, and no home or shell to log in to.
add_user='printf "sigbar:x:%s:%s:sigbar-serve:/nonexistent:/usr/sbin/nologin\n" '$uid' '$uid' >>"$1/etc/passwd"
printf "sigbar:x:%s:\n" '$uid' >>"$1/etc/group"'
add_health_check="install -m 755 $(printf %q "$top/data/container/sigbar-healthcheck") \"\$1/usr/local/bin/\""
# Nothing that names or reaches a package mirror, no host's names, no logs.
strip_root='rm -rf "$1/etc/apt/sources.list" "$1"/etc/apt/sources.list.d/* "$1/var/log"/* "$1/usr/share/info"
rm -f "$1"/var/cache/debconf/*-old "$1"/var/lib/dpkg/*-old
find "$1/usr/share/doc" ! -type d ! -name copyright -delete
: >"$1/etc/resolv.conf"
echo sigbar-serve >"$1/etc/hostname"'
# What file-mirror-automount leaves of the packages' paths: empty mount points and their folders.
unmounted=""
for deb in "$data_package" "$server_package"; do
    unmounted+="rm -f \"\$1\"$(printf %q "$deb"); folder=$(printf %q "$(dirname "$deb")");"
    unmounted+=' while [ "$folder" != / ] && rmdir "$1$folder" 2>/dev/null; do folder=$(dirname "$folder"); done'$'\n'
done
# The archive clamps every time to SOURCE_DATE_EPOCH; fontconfig trusts its cache only while the
# font folders keep the times it saw, so the times are clamped first and the cache made after.
font_cache='find "$1" \( -path "$1/proc" -o -path "$1/sys" -o -path "$1/dev" \) -prune -o -newermt "@$SOURCE_DATE_EPOCH" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
chroot "$1" fc-cache --force --system-only'

# The fonts a plain `apt-get install` of the server brings too, so that the image draws as such a host.
recommended=$(dpkg-deb -f "$server_package" Recommends | tr -d ' ')
started=$(date +%s)
mmdebstrap --quiet --variant=essential --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
    --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-exclude=/usr/share/info/*' --dpkgopt='path-exclude=/usr/share/lintian/*' \
    --include="fontconfig,$recommended" --include="$data_package" --include="$server_package" \
    --customize-hook="$add_user" --customize-hook="$add_health_check" --customize-hook="$strip_root" \
    --customize-hook="$unmounted" --customize-hook="$font_cache" \
    bookworm "$work/root.tar" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main"

container=$(buildah "${storage[@]}" from scratch)
# All of the container's own addresses, so that a published port reaches it.
buildah "${storage[@]}" add "$container" "$work/root.tar" / >/dev/null
buildah "${storage[@]}" config \
    --user "$uid:$uid" --workingdir / --port "$port/tcp" \
    --entrypoint '["/usr/bin/sigbar-serve"]' --cmd "[\"--listen\", \"0.0.0.0:$port\"]" \
    --label org.opencontainers.image.title=sigbar-server \
    --label org.opencontainers.image.version="$version" \
    --label org.opencontainers.image.source="$homepage" \
    "$container"
rm -f "$out/sigbar-server.oci.tar"
buildah "${storage[@]}" commit --quiet --format oci --timestamp "$SOURCE_DATE_EPOCH" --rm \
    "$container" "oci:$work/layout:sigbar-server:$version" >/dev/null
container=""
# The layout is named by digests; the archive of it takes the same times and owners every time.
tar -C "$work/layout" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    -cf "$out/sigbar-server.oci.tar" .
echo "container image: $out/sigbar-server.oci.tar, $(stat -c %s "$out/sigbar-server.oci.tar") bytes" \
    "(root file system $(stat -c %s "$work/root.tar") bytes), in $(($(date +%s) - started)) s"
