#!/bin/bash
# Key press to repainted preview, for the editor and for a plain GTK 3 peer, measured side by side
# from outside both programs (../shared/tools/keylat: XTest presses, XDamage on the preview).
# Each program gets its own Xvfb display with openbox; the scenarios are interleaved so the
# machine's noise hits both. Usage: bench/keylat.sh [path/to/sigbar] [presses]
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/sigbar}
presses=${2:-200}
tools=$here/../shared/tools/keylat
[ -x "$binary" ] || { echo "no editor binary at $binary" >&2; exit 1; }
[ -f "$tools/keylat.c" ] || { echo "no measuring tool in $tools" >&2; exit 1; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

root=$(mktemp -d /tmp/sigbar-keylat-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT

gcc -O2 -o "$root/keylat" "$tools/keylat.c" -lXtst -lXdamage -lXfixes -lX11 -lm || exit 1
gcc -O2 -o "$root/peer_gtk" "$tools/peer_gtk.c" $(pkg-config --cflags --libs gtk+-3.0) || exit 1

mkdir -p "$root/work" "$root/config/gtk-3.0" "$root/state"
cp "$here"/assets/*.png "$here"/assets/*.bmp "$root/work/"
printf '[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n' >"$root/config/gtk-3.0/settings.ini"
export HOME=$root XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root
export XDG_STATE_HOME=$root/state XDG_DATA_HOME=$root/data GDK_BACKEND=x11 NO_AT_BRIDGE=1

# Starts Xvfb and openbox; prints the display name.
start_display() {
    local fd number
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pids+=($!)
    read -r -t 10 -u "$fd" number || { echo "Xvfb did not start" >&2; exit 1; }
    DISPLAY=:$number openbox >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 500); do
        DISPLAY=:$number xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.02
    done
    echo ":$number"
}

wait_for_window() {
    for _ in $(seq 500); do
        DISPLAY=$1 xdotool search --onlyvisible --name "^$2" >/dev/null 2>&1 && return 0
        sleep 0.02
    done
    echo "no window '$2' on $1" >&2
    exit 1
}

editor_display=$(start_display)
peer_display=$(start_display)
(cd "$root/work" && DISPLAY=$editor_display exec "$binary" >/dev/null 2>&1) &
pids+=($!)
DISPLAY=$peer_display "$root/peer_gtk" peerbanner >/dev/null 2>&1 &
pids+=($!)
wait_for_window "$editor_display" "esc:quit"
wait_for_window "$peer_display" "peerbanner"
sleep 0.5

"$root/keylat" -n "$presses" -j 40 \
    -l editor -D "$editor_display" -t esc:quit -p Tab,Tab,End -k ctrl+b,ctrl+i \
    -l editor_typing -D "$editor_display" -t esc:quit -k a,BackSpace \
    -l peer -D "$peer_display" -t peerbanner -p Tab,End -k ctrl+b,ctrl+i \
    -l peer_typing -D "$peer_display" -t peerbanner -k a,BackSpace
