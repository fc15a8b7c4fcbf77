#!/bin/bash
# fetch_sources.sh DIR - the Debian source packages of the web engine's libraries, at the versions
# in versions.txt, downloaded into DIR (apt-get source, nothing unpacked or run). Those already in
# DIR are kept. Where apt has no deb-src entry, one is added (as root) for the same archive and
# suites as the release's own deb entry. --print-deb-src prints the entries it would add.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: fetch_sources.sh DIR | --print-deb-src}

# Read from under APT_ROOT (empty: the system's own), so that the rules can be tried on a copy.
apt_dir=${APT_ROOT:-}/etc/apt

has_deb_src() {
    grep -Eqs '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.sources \
        "$apt_dir"/sources.list.d/*.list
}

# The deb-src twin of each entry of the release's own suite: deb822 stanzas whose Suites name it
# (written as a .sources file), then one-line entries for it (a .list file), parted by a line "--".
deb_src_entries() {
    local codename=$1 file
    for file in "$apt_dir"/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
            $0 ~ /(^|\n)Types:[^\n]*deb([ \n]|$)/ && $0 ~ ("(^|\n)Suites:[^\n]*[ ]" suite "([ \n]|$)") {
                sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
    done
    echo "--"
    cat "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list 2>/dev/null |
        awk -v suite="$codename" '$1 == "deb" && $0 ~ (" " suite "( |$)") { $1 = "deb-src"; print }' || true
}

release_codename() { (. "${APT_ROOT:-}/etc/os-release" && echo "$VERSION_CODENAME"); }

add_deb_src() {
    local codename
    codename=$(release_codename)
    [ -n "$codename" ] || { echo "fetch_sources: no VERSION_CODENAME in /etc/os-release"; return 1; }
    if [ "$(id -u)" -ne 0 ]; then
        echo "fetch_sources: apt has no deb-src entry; as root, add one for '$codename' (Types: deb-src) and apt-get update"
        return 1
    fi
    local all entries lines
    all=$(deb_src_entries "$codename")
    entries=$(printf '%s\n' "$all" | sed '/^--$/,$d')
    lines=$(printf '%s\n' "$all" | sed '1,/^--$/d')
    [ -n "$entries$lines" ] || { echo "fetch_sources: no deb entry for '$codename' to mirror"; return 1; }
    [ -z "$entries" ] || printf '%s\n' "$entries" > "$apt_dir/sources.list.d/sigbar-deb-src.sources"
    [ -z "$lines" ] || printf '%s\n' "$lines" > "$apt_dir/sources.list.d/sigbar-deb-src.list"
    echo "fetch_sources: added a deb-src entry for '$codename'"
    apt-get update -qq
}

if [ "$dir" = --print-deb-src ]; then
    deb_src_entries "$(release_codename)"
    exit 0
fi
mkdir -p "$dir"
wanted=()
while read -r package version; do
    [ -z "$package" ] || [ "${package:0:1}" = "#" ] && continue
    dsc="${package}_${version#*:}.dsc"
    [ -f "$dir/$dsc" ] || wanted+=("$package=$version")
done < "$here/versions.txt"
[ ${#wanted[@]} -eq 0 ] && exit 0
has_deb_src || add_deb_src
cd "$dir"
if ! apt-get source --download-only -qq "${wanted[@]}" >/dev/null; then
    # A fresh deb-src entry may not have been read yet.
    [ "$(id -u)" -eq 0 ] && apt-get update -qq
    apt-get source --download-only -qq "${wanted[@]}" >/dev/null
fi
