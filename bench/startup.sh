#!/bin/bash
# Start-up figures of the editor on a private Xvfb display with a window manager:
# time from process start to the window being mapped, and resident memory once start-up is over.
# Usage: bench/startup.sh [path/to/sigbar] [runs]     (goals: under 150 ms, under 50 MB)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/sigbar}
runs=${2:-10}
[ -x "$binary" ] || { echo "no editor binary at $binary" >&2; exit 1; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

root=$(mktemp -d /tmp/sigbar-startup-XXXXXX)
cleanup() {
    [ -n "${editor:-}" ] && kill "$editor" 2>/dev/null
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/work" "$root/config"
cp "$here"/assets/*.png "$here"/assets/*.bmp "$root/work/" 2>/dev/null
export HOME=$root XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root
export GDK_BACKEND=x11

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
read -r -t 10 -u "$displayfd" number || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 500); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.02
done

now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }

echo "run  mapped_ms  rss_MB  peak_rss_MB"
results=()
for run in $(seq "$runs"); do
    start=$(now_us)
    (cd "$root/work" && exec "$binary" >/dev/null 2>&1) &
    editor=$!
    window=""
    for _ in $(seq 3000); do
        window=$(xdotool search --all --onlyvisible --pid "$editor" --name '^esc:quit' 2>/dev/null | head -1)
        [ -n "$window" ] && break
    done
    mapped=$(now_us)
    [ -n "$window" ] || { echo "run $run: no window" >&2; exit 1; }
    # Start-up is over once the process has used no processor time for 200 ms.
    previous=-1
    for _ in $(seq 100); do
        ticks=$(cpu_ticks "$editor")
        [ "$ticks" = "$previous" ] && break
        previous=$ticks
        sleep 0.2
    done
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$editor/status")
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$editor/status")
    wmctrl -i -c "$window"
    wait "$editor"
    editor=""
    ms=$(( (mapped - start) / 1000 ))
    printf "%3d  %9d  %6.1f  %11.1f\n" "$run" "$ms" "$(echo "$rss / 1024" | bc -l)" "$(echo "$peak / 1024" | bc -l)"
    results+=("$ms $rss")
done
printf "%s\n" "${results[@]}" | sort -n | awk '
    { ms[NR] = $1; rss[NR] = $2 }
    END {
        median = (NR % 2) ? ms[(NR + 1) / 2] : (ms[NR / 2] + ms[NR / 2 + 1]) / 2
        maxrss = 0; for (i = 1; i <= NR; ++i) if (rss[i] > maxrss) maxrss = rss[i]
        printf "mapped: min %d ms, median %d ms, max %d ms (goal < 150 ms)\n", ms[1], median, ms[NR]
        printf "resident after start-up: at most %.1f MB (goal < 50 MB)\n", maxrss / 1024
    }'
