#!/usr/bin/env bash
# Checks the install as far as a clean machine can cheaply: `cmake --install` into a temporary
# DESTDIR, the menu entry, the metadata, the manual pages and the shell completion validated, the
# Debian package built and listed, and the installed sigbar-render drawing the banner from the
# installed pictures byte for byte as the build tree's does.
# Usage: scripts/check_install.sh [BUILD_DIR]   (default build/, built with the editor and tests)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "check_install: stopped at line $LINENO" >&2' ERR

failures=0
fail() {
    echo "check_install: $*" >&2
    failures=$((failures + 1))
}

# Prints what a shell check printed, and counts it as a failure, when it printed anything.
expect_silence() {
    local what=$1 said=$2
    [ -z "$said" ] || fail "$what:"$'\n'"$said"
}

# ---------------------------------------------------------------- the install

# version, prefix, bindir, datadir, mandir, docdir, app_id: as CMake configured them.
. "$build/install_layout.sh"
DESTDIR="$work/stage" cmake --install "$build" >/dev/null
root="$work/stage$prefix"

for file in "$bindir/sigbar" "$bindir/sigbar-render" "$datadir/applications/$app_id.desktop" \
        "$datadir/icons/hicolor/scalable/apps/$app_id.svg" "$datadir/metainfo/$app_id.metainfo.xml" \
        "$mandir/man1/sigbar.1.gz" "$mandir/man1/sigbar-render.1.gz" \
        "$datadir/bash-completion/completions/sigbar-render" "$docdir/copyright" "$docdir/changelog.gz" \
        "$bindir/sigbar-serve" "$mandir/man1/sigbar-serve.1.gz" "lib/systemd/system/sigbar-serve@.service" \
        "$datadir/sigbar-server/nginx/sigbar-serve.conf" "$datadir/sigbar-server/nginx/sigbar-unavailable.png" \
        "$datadir/doc/sigbar-data/copyright" "$datadir/doc/sigbar-server/copyright" \
        "$datadir/doc/sigbar-server/changelog.gz"; do
    [ -s "$root/$file" ] || fail "not installed: $prefix/$file"
done
for picture in "$top"/assets/*.png "$top"/assets/*.bmp; do
    cmp -s "$picture" "$root/$datadir/sigbar/${picture##*/}" || fail "picture not installed: ${picture##*/}"
done

# ---------------------------------------------------------------- menu entry, icon, metadata

expect_silence "desktop-file-validate" "$(desktop-file-validate "$root/$datadir/applications/$app_id.desktop" 2>&1)"
metadata="$root/$datadir/metainfo/$app_id.metainfo.xml"
said=$(appstreamcli validate --no-net "$metadata" 2>&1) || fail "appstreamcli validate:"$'\n'"$said"
expect_silence "appstreamcli validate" "$(grep -E '^[EWI]:' <<<"$said" || true)"
grep -q "<release version=\"$version\"" "$metadata" || fail "the metadata's release is not $version"
/usr/bin/python3 "$top/scripts/make_icon.py" "$work/icon.svg" >/dev/null
cmp -s "$work/icon.svg" "$top/data/$app_id.svg" || fail "data/$app_id.svg is not what scripts/make_icon.py draws"

# ---------------------------------------------------------------- manual pages

for page in sigbar sigbar-render sigbar-serve; do
    file="$root/$mandir/man1/$page.1.gz"
    expect_silence "man $page" "$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)"
    zcat "$file" | grep -q "^\.TH .* \"sigbar $version\"" || fail "the $page page is not of version $version"
done
# Each install's pages name its own pictures' folder: this prefix's, another prefix's, the package's.
pages_name() {
    local pages=$1 folder=$2 page
    for page in sigbar sigbar-render sigbar-serve; do
        named=$(zcat "$pages/$page.1.gz" | grep -oE '(^| )/[^ ]*/sigbar/?( |$)' | sed 's|^ ||; s| $||; s|/$||' | sort -u)
        [ "$named" = "$folder" ] || fail "the $page page of the install into $folder names: $named"
    done
}
pages_name "$root/$mandir/man1" "$prefix/$datadir/sigbar"
DESTDIR="$work/elsewhere" cmake --install "$build" --prefix /opt/sigbar-elsewhere >/dev/null
pages_name "$work/elsewhere/opt/sigbar-elsewhere/$mandir/man1" "/opt/sigbar-elsewhere/$datadir/sigbar"
render_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/$mandir/man1/sigbar-render.1.gz" 2>/dev/null)
render_options=$("$build/sigbar-render" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
for option in $render_options; do
    grep -qe "$option" <<<"$render_page" || fail "the sigbar-render page leaves out $option"
done
serve_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/$mandir/man1/sigbar-serve.1.gz" 2>/dev/null)
for option in $("$build/sigbar-serve" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qe "$option" <<<"$serve_page" || fail "the sigbar-serve page leaves out $option"
done
editor_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/$mandir/man1/sigbar.1.gz" 2>/dev/null)
for option in $("$build/sigbar" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qe "$option" <<<"$editor_page" || fail "the sigbar page leaves out $option"
done

# ---------------------------------------------------------------- shell completion

completion="$root/$datadir/bash-completion/completions/sigbar-render"
bash -n "$completion" || fail "the completion script does not parse"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    mkdir -p "$work/here/pictures"
    touch "$work/here/a.png" "$work/here/b.bmp" "$work/here/line.txt"
    # The candidates for the last word of a command line, split into words as bash splits them.
    completions() {
        (cd "$work/here" && bash --norc --noprofile -c '
            . /usr/share/bash-completion/bash_completion
            . "$1"
            COMP_LINE=$2
            COMP_POINT=${#COMP_LINE}
            read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
            [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            _sigbar_render sigbar-render "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
            printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$1")
    }
    while IFS='|' read -r line expected; do
        got=$(completions "$line" | paste -sd' ')
        [ "$got" = "$expected" ] || fail "completing \"$line\" gives \"$got\", not \"$expected\""
    done <<'EOF'
sigbar-render --as|--assets
sigbar-render --text|--text --text-file
sigbar-render --assets |pictures
sigbar-render --assets=p|pictures
sigbar-render --text-file |a.png b.bmp line.txt pictures
sigbar-render --text-file l|line.txt
sigbar-render --italic |0 1
sigbar-render --size |
sigbar-render |a.png b.bmp pictures
sigbar-render --bold 1 a|a.png
EOF
    offered=$(completions "sigbar-render --")
    for option in $render_options; do
        [ "$option" = --help ] || grep -qx -e "$option" <<<"$offered" || fail "completion leaves out $option"
    done
    if fc-list : family | grep -qx 'DejaVu Sans'; then
        completions "sigbar-render --font DejaVu" | grep -qx 'DejaVu Sans' || fail "completion does not offer fonts"
    fi
else
    echo "check_install: bash-completion is not installed: completion cases skipped"
fi

# The values completed after the options that take a few: sets (those of the --assets given too),
# efforts, formats and scales.
completes_values() {
    declare -F completions >/dev/null || return 0
    mkdir -p "$work/here/pictures/sets/mine"
    cp "$top/assets/left.png" "$work/here/pictures/sets/mine/"
    local line expected got
    while IFS='|' read -r line expected; do
        got=$(PATH="$root/$bindir:$PATH" completions "$line" | paste -sd' ')
        [ "$got" = "$expected" ] || fail "completing \"$line\" gives \"$got\", not \"$expected\""
    done <<'EOF'
sigbar-render --set |classic dark glossy light striped
sigbar-render --set d|dark
sigbar-render --assets pictures --set |classic dark glossy light mine striped
sigbar-render --effort |fast max
sigbar-render --format |bmp png
sigbar-render --scale |1 2 3
EOF
}
completes_values

# ---------------------------------------------------------------- manual pages against --help

# The long options of a page's section, as its roff source spells them: every one the SYNOPSIS
# names, or for OPTIONS those that head an item (.TP, .TQ), not those its text mentions.
page_options() {
    local page=$1 section=$2
    zcat "$page" | awk -v section="$section" '
        /^\.SH/ { inside = ($2 == section); next }
        inside && section == "OPTIONS" { if (heading) print; heading = /^\.T[PQ]/; next }
        inside { print }' | sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z-]*' | sort -u
}

# Each page's synopsis and option list name exactly the options of its program's --help.
pages_match_help() {
    local program help section named
    for program in sigbar sigbar-render sigbar-serve; do
        help=$("$build/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
        for section in SYNOPSIS OPTIONS; do
            named=$(page_options "$root/$mandir/man1/$program.1.gz" "$section")
            [ "$named" = "$help" ] || fail "the $program page's $section names" $named "where --help names" $help
        done
    done
}
pages_match_help

# ---------------------------------------------------------------- the service: systemd unit, nginx site

unit="$root/lib/systemd/system/sigbar-serve@.service"
grep -qx "ExecStart=$prefix/$bindir/sigbar-serve --listen 127.0.0.1:%i" "$unit" ||
    fail "the unit does not start the installed sigbar-serve on its instance's port"
for hardening in DynamicUser=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes \
        MemoryMax= RestrictAddressFamilies=; do
    grep -q "^$hardening" "$unit" || fail "the unit lacks $hardening"
done
# Verifies the unit's instances within a root: its program where that root holds it, and the
# host's targets beside it for the dependencies every service has.
verify_units() {
    local root=$1 target
    mkdir -p "$root/usr/lib/systemd/system"
    for target in /usr/lib/systemd/system/*.target /lib/systemd/system/*.target; do
        [ -e "$root/usr/lib/systemd/system/${target##*/}" ] || cp "$target" "$root/usr/lib/systemd/system/"
    done
    expect_silence "systemd-analyze verify in $2" \
        "$(systemd-analyze verify --man=no --root="$root" sigbar-serve@8080.service sigbar-serve@8081.service 2>&1)"
}
if ! command -v systemd-analyze >/dev/null; then
    echo "check_install: systemd-analyze is not installed: the unit is not verified"
fi
site="$root/$datadir/sigbar-server/nginx/sigbar-serve.conf"
grep -q "root $prefix/$datadir/sigbar-server/nginx;" "$site" || fail "the nginx site does not name the installed error banner"
if command -v nginx >/dev/null || [ -x /usr/sbin/nginx ]; then
    mkdir -p "$work/nginx"
    sed "s|/var/cache/sigbar-nginx|$work/nginx/cache|; s|listen 80;|listen 127.0.0.1:1;|; /listen \[::\]:80;/d" \
        "$site" >"$work/nginx/site.conf"
    printf 'pid %s/nginx.pid;\nerror_log stderr;\nevents {}\nhttp { include %s/site.conf; }\n' "$work/nginx" "$work/nginx" \
        >"$work/nginx/nginx.conf"
    said=$(PATH=$PATH:/usr/sbin nginx -t -q -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>&1) ||
        fail "nginx -t refuses the site file:"$'\n'"$said"
else
    echo "check_install: nginx is not installed: the site file is not checked"
fi

# ---------------------------------------------------------------- the installed programs

[ "$("$root/$bindir/sigbar-render" --version)" = "sigbar-render $version" ] || fail "installed sigbar-render --version"
[ "$(DISPLAY='' WAYLAND_DISPLAY='' "$root/$bindir/sigbar" --version)" = "sigbar $version" ] ||
    fail "installed sigbar --version"
for format in bmp png; do
    "$root/$bindir/sigbar-render" --assets "$root/$datadir/sigbar" "$work/installed.$format"
    "$build/sigbar-render" --assets "$top/assets" "$work/built.$format"
    cmp -s "$work/installed.$format" "$work/built.$format" ||
        fail "the installed sigbar-render draws another $format banner than the build tree's"
done

# ---------------------------------------------------------------- the Debian packages

(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
architecture=$(dpkg --print-architecture)
package="$build/sigbar_${version}_$architecture.deb"
server_package="$build/sigbar-server_${version}_$architecture.deb"
data_package="$build/sigbar-data_${version}_all.deb"
# Each package, its summary line and what it must depend on.
packages_expected="$package|signature banner editor|sigbar-data (= $version)
$server_package|signature banner render service|sigbar-data (= $version)
$data_package|signature banner pictures and picture sets|"
if [ -f "$package" ] && [ -f "$server_package" ] && [ -f "$data_package" ]; then
    # The packages install into /usr whatever prefix the build folder has: compare below the prefixes.
    for deb in "$package" "$server_package" "$data_package"; do
        dpkg-deb -c "$deb" | awk '{print $6}' | sed -n 's|^\./usr/|/|; s|^\./|/../|; /[^/]$/p'
    done | sort >"$work/packaged"
    (cd "$work/stage$prefix" && find . ! -type d | sed 's|^\.||' | sort) >"$work/installed"
    diff -u "$work/installed" "$work/packaged" >"$work/difference" ||
        fail "the packages hold other files than the install:"$'\n'"$(tail -n +3 "$work/difference")"
    dpkg-deb -c "$package" | grep -q 'sigbar-serve' && fail "the desktop package holds the server"
    for deb in "$package" "$server_package"; do
        grep -q ' \./usr/share/sigbar/' <<<"$(dpkg-deb -c "$deb")" && fail "${deb##*/} holds the pictures"
    done
    while IFS='|' read -r deb summary depends; do
        name=$(dpkg-deb -f "$deb" Package)
        contents=$(dpkg-deb -c "$deb")
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name's version is not $version"
        [ "$(dpkg-deb -f "$deb" Description | head -n 1)" = "$summary" ] ||
            fail "$name's summary is \"$(dpkg-deb -f "$deb" Description | head -n 1)\", not \"$summary\""
        for doc in copyright changelog.gz; do
            grep -q " \./usr/share/doc/$name/$doc$" <<<"$contents" || fail "$name has no /usr/share/doc/$name/$doc"
        done
        if [ -n "$depends" ]; then
            dpkg-deb -f "$deb" Depends | grep -qF "$depends" || fail "$name does not depend on $depends"
            dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "$name's dependencies were not worked out"
        fi
        dpkg-deb -x "$deb" "$work/unpacked"
        echo "package: ${deb##*/}, $(stat -c %s "$deb") bytes, $(grep -vc '/$' <<<"$contents") files;" \
            "depends on $(dpkg-deb -f "$deb" Depends)"
    done <<<"$packages_expected"
    [ "$(dpkg-deb -f "$data_package" Architecture)" = all ] || fail "sigbar-data is not of architecture all"
    pages_name "$work/unpacked/usr/$mandir/man1" "/usr/$datadir/sigbar"
    command -v systemd-analyze >/dev/null && verify_units "$work/unpacked" "the packages"

    # What installing each program package brings onto a machine that has nothing yet, by apt's own
    # reckoning (recommended packages too, as apt installs them): the server no desktop library.
    : >"$work/nothing-installed"
    brought() {
        apt-get install --simulate -o Dir::State::status="$work/nothing-installed" "$@" 2>"$work/apt.log" |
            awk '$1 == "Inst" {print $2}'
    }
    gui='^(libgtk|libgdk|libcairo|libpango|libatk|libx11|libxcb|libwayland|libepoxy|libdbus|dbus|systemd$|adwaita)'
    desktop_brings=$(brought "$data_package" "$package")
    if [ -z "$desktop_brings" ]; then
        echo "check_install: apt knows no packages here (run apt-get update): what the packages bring is not checked"
        sed 's/^/  /' "$work/apt.log"
    else
        grep -qE "$gui" <<<"$desktop_brings" || fail "the desktop install seems to bring no GUI library: the check below sees nothing"
        server_gui=$(brought "$data_package" "$server_package" | grep -E "$gui" || true)
        [ -z "$server_gui" ] || fail "installing sigbar-server brings desktop packages: $(paste -sd' ' <<<"$server_gui")"
        echo "a server install brings $(brought "$data_package" "$server_package" | wc -l) packages onto an empty" \
            "system, none of them a GUI library; the desktop install $(wc -l <<<"$desktop_brings")"
    fi
else
    fail "no ${package##*/}, ${server_package##*/} and ${data_package##*/} after cpack"
fi
# The units of the source install too, within its stage (systemd looks in /usr/local as in /usr).
command -v systemd-analyze >/dev/null && verify_units "$work/stage" "the source install"

[ "$failures" -eq 0 ] || { echo "check_install: $failures problems"; exit 1; }
echo "install checks: $version into $prefix, all passed"
