#!/bin/bash
# The deb-src entries fetch_sources.sh adds on a fresh machine: the release's own suites only (not
# the security pocket, not another vendor's), in the form each source file uses.
set -euo pipefail
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/etc/apt/sources.list.d"
echo 'VERSION_CODENAME=bookworm' > "$root/etc/os-release"
cat > "$root/etc/apt/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
SOURCES
cat > "$root/etc/apt/sources.list.d/vendor.sources" <<'SOURCES'
Types: deb
URIs: https://vendor.invalid/apt
Suites: nodistro
Components: main
SOURCES
cat > "$root/etc/apt/sources.list" <<'SOURCES'
deb http://mirror.invalid/debian bookworm main contrib
deb http://mirror.invalid/debian-security bookworm-security main
# deb http://mirror.invalid/debian bookworm non-free
SOURCES
expected='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

--
deb-src http://mirror.invalid/debian bookworm main contrib'
actual=$(APT_ROOT=$root "$(dirname "$0")/fetch_sources.sh" --print-deb-src)
if [ "$actual" != "$expected" ]; then
    echo "the deb-src entries differ:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "the deb-src entries mirror the release's own suites"
