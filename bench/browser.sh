#!/usr/bin/env bash
# The embedded browser against WebKitGTK's web view alone, side by side in one run under one
# Xvfb, on the unpacked catalogue page talking to the real service on a free loopback port:
#   start   process start to the page's load finished (our DocumentComplete), median of ROUNDS
#           runs each (goal: ours at most 1.10 x the bare viewer)
#   memory  proportional set size of the viewer and the engine's processes it started, 3 s
#           after the load finished, when the page's first list is on show (goal: at most
#           1.10 x the bare viewer)
#   bridge  window.external.clientAPI("GetDecrypt") round trips from the page's script, 2000
#           calls timed in batches of ten, the engine's clock being too coarse for one (goal:
#           median under 1 ms, 99th percentile under 5 ms)
# Ours is also run with the engine's compositing forced on (TAVREL_WEBVIEW_ACCELERATION=always)
# for the rendering policy.
#   bench/browser.sh [build dir]   (env: ROUNDS=10)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-10}"
ours="$build/bench/browser_viewer"
bare="$build/bench/bare_viewer"
service="$build/tavrel-service"
stage="$build/page"
if [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ]; then
    cmake --build "$build" -j2 --target browser_viewer bare_viewer tavrel-service >/dev/null
fi
for f in "$ours" "$bare" "$service"; do
    [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done
[ -f "$stage/tavrel.html" ] || { echo "missing $stage (build the tavrel_page target)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

# shellcheck source=bench/lib/common.sh
source "$root/bench/lib/common.sh"
work="$(mktemp -d)"
trap cleanup EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

start_service "$service" --page "$stage" || exit 1

# The page as the program unpacks it, with its address file in UTF-16LE after a byte-order mark.
cp -r "$stage" "$work/page"
base="http://127.0.0.1:$port/"
{ printf '\xff\xfe'; printf 'var url={"cloud":"%s","more":"%s","S":"%s"}' "$base" "$base" "$base" |
    iconv -f UTF-8 -t UTF-16LE; } >"$work/page/js/url.js"

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# Proportional set size (kB) of a process and all its descendants.
pss_tree() {
    local total=0 p
    for p in $1 $(pgrep -P "$1" 2>/dev/null) $(for c in $(pgrep -P "$1" 2>/dev/null); do pgrep -P "$c"; done); do
        local v
        v="$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)"
        total=$((total + ${v:-0}))
    done
    echo "$total"
}

# One run: prints "<ms to load finished> <pss kB>".
run_one() {
    local viewer="$1" page="$2"
    local fifo="$work/in.$RANDOM"
    mkfifo "$fifo"
    local t0
    t0="$(date +%s%N)"
    "$viewer" "$page" <"$fifo" >"$work/out" 2>/dev/null &
    local pid=$!
    exec 9>"$fifo"
    local done_ns=""
    for _ in $(seq 1 600); do
        done_ns="$(sed -n 's/^complete \([0-9]*\).*/\1/p' "$work/out" | head -n1)"
        [ -n "$done_ns" ] && break
        sleep 0.05
    done
    sleep 3
    local pss
    pss="$(pss_tree "$pid")"
    echo quit >&9
    exec 9>&-
    wait "$pid" 2>/dev/null || true
    rm -f "$fifo"
    [ -n "$done_ns" ] || { echo "- $pss"; return; }
    echo "$(( (done_ns - t0) / 1000000 )) $pss"
}

declare -A start mem
for kind in bare ours ours_gl; do
    start[$kind]=""
    mem[$kind]=""
done
for i in $(seq 1 "$rounds"); do
    for kind in bare ours ours_gl; do
        case "$kind" in
            bare) r="$(run_one "$bare" "$work/page/tavrel.html")" ;;
            ours) r="$(TAVREL_BACKEND=gtk run_one "$ours" "$work/page/tavrel.html")" ;;
            ours_gl) r="$(TAVREL_BACKEND=gtk TAVREL_WEBVIEW_ACCELERATION=always run_one "$ours" "$work/page/tavrel.html")" ;;
        esac
        start[$kind]+="${r%% *}"$'\n'
        mem[$kind]+="${r##* }"$'\n'
    done
done
printf '%-44s %10s %10s\n' "" "start ms" "PSS MB"
for kind in bare ours ours_gl; do
    label="$kind"
    [ "$kind" = bare ] && label="bare WebKitGTK viewer (engine defaults)"
    [ "$kind" = ours ] && label="our container (policy of this machine)"
    [ "$kind" = ours_gl ] && label="our container, compositing forced on"
    s="$(printf '%s' "${start[$kind]}" | grep -v '^-$' | median)"
    m="$(printf '%s' "${mem[$kind]}" | median)"
    printf '%-44s %10s %10.1f\n' "$label" "$s" "$(echo "$m / 1024" | bc -l)"
done
sb="$(printf '%s' "${start[bare]}" | grep -v '^-$' | median)"
so="$(printf '%s' "${start[ours]}" | grep -v '^-$' | median)"
mb="$(printf '%s' "${mem[bare]}" | median)"
mo="$(printf '%s' "${mem[ours]}" | median)"
printf 'ours / bare: start %.2f (goal <= 1.10), memory %.2f (goal <= 1.10)   [%s rounds]\n' \
    "$(echo "$so / $sb" | bc -l)" "$(echo "$mo / $mb" | bc -l)" "$rounds"

# The bridge, from the test page's own timing of 2000 calls.
fifo="$work/timing.in"
mkfifo "$fifo"
TAVREL_BACKEND=gtk "$ours" "$root/tests/e2e/browser/page/test.html" <"$fifo" >"$work/timing" 2>/dev/null &
tpid=$!
exec 9>"$fifo"
for _ in $(seq 1 600); do
    grep -q '^complete' "$work/timing" && break
    sleep 0.05
done
echo timing >&9
for _ in $(seq 1 1200); do
    grep -q '^timing' "$work/timing" && break
    sleep 0.05
done
echo quit >&9
exec 9>&-
wait "$tpid" 2>/dev/null || true
echo "clientAPI round trip (ms per call, 200 batches of 10): $(sed -n 's/^timing //p' "$work/timing") (goal: median < 1, p99 < 5)"
