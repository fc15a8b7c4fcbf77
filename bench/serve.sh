#!/usr/bin/env bash
# sigbar-serve under wrk, against nginx serving the same PNG bytes as a static file, on the same
# core, in one run (absolute figures swing with the machine's load; the ratios are what count):
#   - a repeated link (the cache answers), one server thread pinned to one core, and nginx with one
#     worker on that core;
#   - a fresh link every request (no cache can answer), one thread on one core;
#   - fresh links, four threads on four cores, against the one-thread figure.
# Each measurement runs ROUNDS times in turn and the best is kept. Figures only; nothing is asserted.
#
# usage: bench/serve.sh [BUILD_FOLDER]   (default build/; sigbar-serve is built there if missing)
# Cores: SERVER_CORE (default 2), SERVER_CORES (2-5), LOAD_CORES (8-11), LOAD_CORES_WIDE (8-13);
# SECONDS_EACH (5), ROUNDS (2), CONNECTIONS (64).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" 2>/dev/null && pwd || echo "${1:-$top/build}")
. "$top/scripts/packages.sh"
ensure_packages $BENCH_PACKAGES
tools="$top/../shared/tools/serve-bench"
[ -f "$tools/fresh.lua" ] || { echo "no $tools/fresh.lua"; exit 1; }

server_core=${SERVER_CORE:-2}
server_cores=${SERVER_CORES:-2-5}
load_cores=${LOAD_CORES:-8-11}
load_cores_wide=${LOAD_CORES_WIDE:-8-13}
seconds=${SECONDS_EACH:-5}
rounds=${ROUNDS:-2}
connections=${CONNECTIONS:-64}
if [ "$(nproc)" -lt 14 ]; then
    echo "fewer than 14 cores here: set SERVER_CORE, SERVER_CORES, LOAD_CORES and LOAD_CORES_WIDE"
    exit 1
fi

[ -x "$build/sigbar-serve" ] || cmake --build "$build" --target sigbar-serve >/dev/null
serve="$build/sigbar-serve"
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

# Requests a second and the 99th percentile in milliseconds, as "RPS P99".
measure() {
    local cores=$1 url=$2 script=${3:-}
    local output
    output=$(taskset -c "$cores" wrk -t3 -c"$connections" -d"${seconds}s" --latency ${script:+-s "$script"} "$url")
    local rps p99
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$output")
    p99=$(awk '$1 == "99%" {v = $2; if (v ~ /us$/) {sub(/us/, "", v); v /= 1000} else if (v ~ /ms$/) {sub(/ms/, "", v)} else if (v ~ /s$/) {sub(/s/, "", v); v *= 1000}; print v}' <<<"$output")
    if grep -q 'Non-2xx' <<<"$output"; then
        echo "warning: answers other than 2xx: $(grep 'Non-2xx' <<<"$output")" >&2
    fi
    echo "$rps $p99"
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
echo "sigbar-serve $("$serve" --version | cut -d' ' -f2), banner.png $(stat -c %s "$run/root/banner.png") bytes;" \
    "$connections connections, ${seconds} s a run, best of $rounds"

for round in $(seq "$rounds"); do
    echo "round $round"
    start_nginx
    keep "nginx, static file" $(measure "$load_cores" "http://127.0.0.1:$port/banner.png")
    stop_all
    start_server "$server_core" 1
    keep "repeated link, 1 thread" $(measure "$load_cores" "http://127.0.0.1:$port/banner.png")
    keep "fresh links, 1 thread" $(measure "$load_cores" "http://127.0.0.1:$port/" "$tools/fresh.lua")
    stop_all
    start_server "$server_cores" 4
    keep "fresh links, 4 threads" $(measure "$load_cores_wide" "http://127.0.0.1:$port/" "$tools/fresh.lua")
    stop_all
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "best:"
for name in "nginx, static file" "repeated link, 1 thread" "fresh links, 1 thread" "fresh links, 4 threads"; do
    printf '  %-28s %10.0f requests/s   p99 %6.2f ms\n' "$name" "${best_rps[$name]}" "${best_p99[$name]}"
done
echo "repeated link against nginx: $(ratio "${best_rps[repeated link, 1 thread]}" "${best_rps[nginx, static file]}")x (goal 0.8x, p99 at most 2 ms)"
echo "fresh links, 1 thread: ${best_rps[fresh links, 1 thread]%.*} banners/s (goal 10000, p99 at most 5 ms)"
echo "4 threads against 1 on fresh links: $(ratio "${best_rps[fresh links, 4 threads]}" "${best_rps[fresh links, 1 thread]}")x (goal 3.5x)"
