#!/usr/bin/env bash
# sigbar-serve under wrk, against nginx serving the same PNG bytes as a static file, on the same
# core, in one run (absolute figures swing with the machine's load; the ratios are what count):
#   - a repeated link (the cache answers), one server thread pinned to one core, and nginx with one
#     worker on that core;
#   - a fresh link every request (no cache can answer), one thread on one core;
#   - fresh links, four threads on four cores, against the one-thread figure;
#   - a cached link asked for by one client while 64 others flood the server with new largest
#     banners at effort=max (bench/heavy.lua), four threads on four cores: the cached link's
#     median and p99, and how the flood was answered.
# Each measurement runs ROUNDS times in turn and the best is kept. Figures only; nothing is asserted.
# Given several build folders (an old build and a new one, say), every round measures each in
# turn, so that they meet the same load on the machine.
#
# usage: bench/serve.sh [BUILD_FOLDER]...   (default build/; sigbar-serve is built there if missing)
# Cores: SERVER_CORE (default 2), SERVER_CORES (2-5), LOAD_CORES (8-11), LOAD_CORES_WIDE (8-13),
# PROBE_CORE (14); SECONDS_EACH (5), ROUNDS (2), CONNECTIONS (64).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$top/build"
. "$top/scripts/packages.sh"
ensure_packages $BENCH_PACKAGES
tools="$top/../shared/tools/serve-bench"
[ -f "$tools/fresh.lua" ] || { echo "no $tools/fresh.lua"; exit 1; }

server_core=${SERVER_CORE:-2}
server_cores=${SERVER_CORES:-2-5}
load_cores=${LOAD_CORES:-8-11}
load_cores_wide=${LOAD_CORES_WIDE:-8-13}
probe_core=${PROBE_CORE:-14}
seconds=${SECONDS_EACH:-5}
rounds=${ROUNDS:-2}
connections=${CONNECTIONS:-64}
if [ "$(nproc)" -lt 15 ]; then
    echo "fewer than 15 cores here: set SERVER_CORE, SERVER_CORES, LOAD_CORES, LOAD_CORES_WIDE and PROBE_CORE"
    exit 1
fi

serves=()
for build in "$@"; do
    [ -x "$build/sigbar-serve" ] || cmake --build "$build" --target sigbar-serve >/dev/null
    serves+=("$(cd "$build" && pwd)/sigbar-serve")
done
serve=${serves[0]}
nginx=$(command -v nginx || echo /usr/sbin/nginx)

run=$(mktemp -d)
chmod 755 "$run"  # nginx's worker reads the file as another user
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_all; rm -rf "$run"' EXIT

# Starts sigbar-serve pinned to the cores with the threads; sets port.
start_server() {
    local cores=$1 threads=$2
    : >"$run/serve.err"
    taskset -c "$cores" "$serve" --assets "$top/assets" --listen 127.0.0.1:0 --threads "$threads" \
        >/dev/null 2>"$run/serve.err" &
    pids+=($!)
    local waited=0
    until grep -q 'listening on' "$run/serve.err"; do
        sleep 0.05
        waited=$((waited + 1))
        [ $waited -lt 400 ] || { cat "$run/serve.err"; exit 1; }
    done
    port=$(grep -o '127\.0\.0\.1:[0-9]*' "$run/serve.err" | head -n 1 | cut -d: -f2)
}

start_nginx() {
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    sed -e "s|@PORT@|$port|g" -e "s|@ROOT@|$run/root|g" -e "s|@RUN@|$run|g" \
        -e "s|^http {|http {\n  client_body_temp_path $run/body; proxy_temp_path $run/proxy; fastcgi_temp_path $run/fastcgi; uwsgi_temp_path $run/uwsgi; scgi_temp_path $run/scgi;|" \
        "$tools/nginx-static.conf.in" >"$run/nginx.conf"
    taskset -c "$server_core" "$nginx" -c "$run/nginx.conf" -p "$run" -e "$run/nginx.err" &
    pids+=($!)
    local waited=0
    until curl -s -o /dev/null "http://127.0.0.1:$port/banner.png"; do
        sleep 0.05
        waited=$((waited + 1))
        [ $waited -lt 400 ] || { cat "$run/nginx.err"; exit 1; }
    done
}

# wrk's latency percentile (50%, 99%...) in milliseconds.
percentile() {
    awk -v which="$1" '$1 == which {v = $2; if (v ~ /us$/) {sub(/us/, "", v); v /= 1000} else if (v ~ /ms$/) {sub(/ms/, "", v)} else if (v ~ /s$/) {sub(/s/, "", v); v *= 1000}; print v}'
}

# Requests a second and the 99th percentile in milliseconds, as "RPS P99".
measure() {
    local cores=$1 url=$2 script=${3:-}
    local output
    output=$(taskset -c "$cores" wrk -t3 -c"$connections" -d"${seconds}s" --latency ${script:+-s "$script"} "$url")
    local rps p99
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$output")
    p99=$(percentile 99% <<<"$output")
    if grep -q 'Non-2xx' <<<"$output"; then
        echo "warning: answers other than 2xx: $(grep 'Non-2xx' <<<"$output")" >&2
    fi
    echo "$rps $p99"
}

# One client on a cached link while the heavy flood runs: prints the link's median and p99 and
# the flood's answers a second and its share of 2xx.
measure_under_flood() {
    local port=$1
    local link
    link=$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/banner.png?text=cached+under+flood" |
        tr -d '\r' | sed -n 's/^Link: <\([^>]*\)>.*/\1/p')
    curl -s -o /dev/null "http://127.0.0.1:$port$link"
    taskset -c "$load_cores" wrk -t3 -c"$connections" -d"$((seconds + 2))s" -s "$top/bench/heavy.lua" \
        "http://127.0.0.1:$port/" >"$run/flood.out" &
    local flood=$!
    local probe
    probe=$(taskset -c "$probe_core" wrk -t1 -c1 -d"${seconds}s" --latency "http://127.0.0.1:$port$link")
    wait "$flood"
    local total refused
    total=$(awk '/requests in/ {print $1}' "$run/flood.out")
    refused=$(awk '/Non-2xx/ {print $NF}' "$run/flood.out")
    printf '  %-28s median %6.2f ms   p99 %6.2f ms   (flood: %s answers/s, %s of %s not 2xx)\n' \
        "$2" "$(percentile 50% <<<"$probe")" "$(percentile 99% <<<"$probe")" \
        "$(awk '/^Requests\/sec:/ {printf "%.0f", $2}' "$run/flood.out")" "${refused:-0}" "$total"
}

# Keeps the best requests a second of each measurement, with its p99.
declare -A best_rps best_p99
keep() {
    local name=$1 rps=$2 p99=$3
    if [ -z "${best_rps[$name]:-}" ] || awk -v a="$rps" -v b="${best_rps[$name]}" 'BEGIN {exit !(a > b)}'; then
        best_rps[$name]=$rps
        best_p99[$name]=$p99
    fi
    printf '  %-28s %10.0f requests/s   p99 %6.2f ms\n' "$name" "$rps" "$p99"
}

# The bytes nginx serves: the server's own default banner.
mkdir -p "$run/root"
chmod 755 "$run/root"
start_server "$server_core" 1
curl -s -o "$run/root/banner.png" "http://127.0.0.1:$port/banner.png"
chmod 644 "$run/root/banner.png"
stop_all
echo "banner.png $(stat -c %s "$run/root/banner.png") bytes; $connections connections, ${seconds} s a run, best of $rounds"
for index in "${!serves[@]}"; do
    echo "server $((index + 1)): ${serves[$index]} ($("${serves[$index]}" --version))"
done

for round in $(seq "$rounds"); do
    echo "round $round"
    start_nginx
    keep "nginx, static file" $(measure "$load_cores" "http://127.0.0.1:$port/banner.png")
    stop_all
    for index in "${!serves[@]}"; do
        serve=${serves[$index]}
        name=$((index + 1))
        start_server "$server_core" 1
        keep "$name: repeated link, 1 thread" $(measure "$load_cores" "http://127.0.0.1:$port/banner.png")
        keep "$name: fresh links, 1 thread" $(measure "$load_cores" "http://127.0.0.1:$port/" "$tools/fresh.lua")
        stop_all
        start_server "$server_cores" 4
        keep "$name: fresh links, 4 threads" $(measure "$load_cores_wide" "http://127.0.0.1:$port/" "$tools/fresh.lua")
        measure_under_flood "$port" "$name: cached under flood"
        stop_all
    done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "best:"
printf '  %-28s %10.0f requests/s   p99 %6.2f ms\n' "nginx, static file" "${best_rps[nginx, static file]}" \
    "${best_p99[nginx, static file]}"
for index in "${!serves[@]}"; do
    name=$((index + 1))
    for what in "repeated link, 1 thread" "fresh links, 1 thread" "fresh links, 4 threads"; do
        printf '  %-28s %10.0f requests/s   p99 %6.2f ms\n' "$name: $what" "${best_rps[$name: $what]}" \
            "${best_p99[$name: $what]}"
    done
    echo "server $name: repeated link against nginx $(ratio "${best_rps[$name: repeated link, 1 thread]}" \
        "${best_rps[nginx, static file]}")x (goal 1.3x); fresh links, 1 thread ${best_rps[$name: fresh links, 1 thread]%.*}" \
        "banners/s (goal 13000, p99 at most 5 ms); 4 threads against 1 $(ratio "${best_rps[$name: fresh links, 4 threads]}" \
        "${best_rps[$name: fresh links, 1 thread]}")x (goal 3.5x)"
done
