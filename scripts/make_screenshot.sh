#!/usr/bin/env bash
# Retakes docs/screenshot.png, the editor's window on the shipped pictures, as the AppStream
# metadata shows it. Runs the built editor on a private Xvfb display; needs xvfb, openbox,
# xdotool and imagemagick (TEST_PACKAGES). Build first: cmake --build build --target sigbar
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
editor=${1:-$top/build/sigbar}
root=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/work" "$root/config/gtk-3.0"
cp "$top"/assets/*.png "$top"/assets/*.bmp "$root/work/"
# A steady caret and no animations, so the picture does not depend on the moment it is taken.
printf '[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n' >"$root/config/gtk-3.0/settings.ini"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$root/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$root/display" ] && break
    sleep 0.1
done
number=$(head -n 1 "$root/display")
[ -n "$number" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$number" HOME="$root" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
    XDG_STATE_HOME="$root/state" XDG_CACHE_HOME="$root/cache" NO_AT_BRIDGE=1 GDK_BACKEND=x11 LANG=C.UTF-8
openbox >/dev/null 2>&1 &
pids+=($!)
# A window mapped while the window manager is still starting can stay unmapped.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
(cd "$root/work" && exec "$editor" >/dev/null 2>&1) &
pids+=($!)

# The editor's top-level window once it is on screen (GTK also makes an unmapped leader window).
window=""
for _ in $(seq 100); do
    for candidate in $(xdotool search --pid "${pids[2]}" 2>/dev/null); do
        xwininfo -id "$candidate" | grep -q 'IsViewable' && window=$candidate
    done
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the editor's window did not appear"; exit 1; }
sleep 1  # the first banner is drawn after the window maps
import -window "$window" -strip -define png:exclude-chunks=date,time "png:$top/docs/screenshot.png"
echo "docs/screenshot.png: $(identify -format '%wx%h' "$top/docs/screenshot.png")"
