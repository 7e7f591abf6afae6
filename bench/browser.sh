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
#           median under 1 ms, 99th percentile under 5 ms), and single calls to that clock's
#           resolution; then the memory of the viewer after 50,000 and after 150,000 more
#           calls (goal: no growth with the number of calls)
# Both viewers also run with each compositing policy (TAVREL_WEBVIEW_ACCELERATION), so that
# they are compared under the same policy as well: the figures behind the rendering policy.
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

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 30 number <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

# A process and its descendants, two generations down (the engine's processes).
tree_pids() {
    local c
    echo "$1"
    for c in $(pgrep -P "$1" 2>/dev/null); do
        echo "$c"
        pgrep -P "$c" 2>/dev/null || true
    done
}

# Proportional set size (kB) of a process and all its descendants.
pss_tree() {
    local total=0 p v
    for p in $(tree_pids "$1"); do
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
    local pss tree
    pss="$(pss_tree "$pid")"
    tree="$(tree_pids "$pid")"
    echo quit >&9
    exec 9>&-
    wait "$pid" 2>/dev/null || true
    rm -f "$fifo"
    # The engine's processes end after the viewer: the next run starts when they are gone.
    for _ in $(seq 1 200); do
        local alive=0 p
        for p in $tree; do
            kill -0 "$p" 2>/dev/null && alive=1
        done
        ((alive)) || break
        sleep 0.05
    done
    [ -n "$done_ns" ] || { echo "- $pss"; return; }
    echo "$(( (done_ns - t0) / 1000000 )) $pss"
}

# Resident set size (kB) of one process.
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# This machine's policy, as our container decides it, and the other one.
if [ -n "$(find /dev/dri -maxdepth 1 -name 'renderD*' -readable -writable 2>/dev/null)" ]; then
    policy=always other=never
else
    policy=never other=always
fi
kinds=(bare "bare_$policy" ours "bare_$other" "ours_$other")
declare -A start mem label
label[bare]="bare WebKitGTK viewer (engine defaults)"
label[bare_$policy]="bare viewer, compositing $policy"
label[ours]="our container (this machine's policy: $policy)"
label[bare_$other]="bare viewer, compositing $other"
label[ours_$other]="our container, compositing $other"
for kind in "${kinds[@]}"; do
    start[$kind]=""
    mem[$kind]=""
done
for i in $(seq 1 "$rounds"); do
    # A new order each round, so that no viewer always runs after the same one.
    mapfile -t order < <(printf '%s\n' "${kinds[@]}" | shuf)
    for kind in "${order[@]}"; do
        case "$kind" in
            bare) r="$(run_one "$bare" "$work/page/tavrel.html")" ;;
            bare_*) r="$(TAVREL_WEBVIEW_ACCELERATION="${kind#bare_}" run_one "$bare" "$work/page/tavrel.html")" ;;
            ours) r="$(TAVREL_BACKEND=gtk run_one "$ours" "$work/page/tavrel.html")" ;;
            ours_*) r="$(TAVREL_BACKEND=gtk TAVREL_WEBVIEW_ACCELERATION="${kind#ours_}" run_one "$ours" "$work/page/tavrel.html")" ;;
        esac
        start[$kind]+="${r%% *}"$'\n'
        mem[$kind]+="${r##* }"$'\n'
    done
done
echo "start ms, each run, per viewer:"
for kind in "${kinds[@]}"; do
    printf '  %-48s %s\n' "${label[$kind]}" "$(printf '%s' "${start[$kind]}" | sort -n | tr '\n' ' ')"
done
printf '%-50s %10s %10s\n' "" "start ms" "PSS MB"
for kind in "${kinds[@]}"; do
    s="$(printf '%s' "${start[$kind]}" | grep -v '^-$' | median)"
    m="$(printf '%s' "${mem[$kind]}" | median)"
    printf '%-50s %10s %10.1f\n' "${label[$kind]}" "$s" "$(echo "$m / 1024" | bc -l)"
done
ratio() {
    local a b
    a="$(printf '%s' "$1" | grep -v '^-$' | median)"
    b="$(printf '%s' "$2" | grep -v '^-$' | median)"
    echo "$a / $b" | bc -l
}
# The median of the rounds' own ratios: both runs of a round met the same load.
paired() {
    paste -d' ' <(printf '%s' "$1") <(printf '%s' "$2") |
        awk '$1 != "-" && $2 != "-" && $2 > 0 {print $1 / $2}' | median
}
printf 'ours / bare: start %.2f (goal <= 1.10), memory %.2f (goal <= 1.10)   [%s rounds]\n' \
    "$(ratio "${start[ours]}" "${start[bare]}")" "$(ratio "${mem[ours]}" "${mem[bare]}")" "$rounds"
printf 'same policy: compositing %s start %.2f, memory %.2f; compositing %s start %.2f, memory %.2f\n' \
    "$policy" "$(ratio "${start[ours]}" "${start[bare_$policy]}")" \
    "$(ratio "${mem[ours]}" "${mem[bare_$policy]}")" "$other" \
    "$(ratio "${start[ours_$other]}" "${start[bare_$other]}")" \
    "$(ratio "${mem[ours_$other]}" "${mem[bare_$other]}")"
printf 'start, median of each round'"'"'s ratio: ours / bare %.2f, same policy %s %.2f, %s %.2f\n' \
    "$(paired "${start[ours]}" "${start[bare]}")" "$policy" \
    "$(paired "${start[ours]}" "${start[bare_$policy]}")" "$other" \
    "$(paired "${start[ours_$other]}" "${start[bare_$other]}")"

# The bridge, from the test page's own timing, then the memory it leaves behind.
fifo="$work/timing.in"
mkfifo "$fifo"
TAVREL_BACKEND=gtk "$ours" "$root/tests/e2e/browser/page/test.html" <"$fifo" >"$work/timing" 2>/dev/null &
tpid=$!
exec 9>"$fifo"
# Waits for the answer to the n-th command starting with $1.
answer() {
    for _ in $(seq 1 2400); do
        [ "$(grep -c "^$1 " "$work/timing")" -ge "$2" ] && return 0
        sleep 0.05
    done
    return 1
}
answer complete 1
echo timing >&9
answer timing 1
echo "clientAPI round trip (ms per call): $(sed -n 's/^timing //p' "$work/timing") (goal: median < 1, p99 < 5)"
echo calls >&9
answer calls 1
r1="$(rss "$tpid")"
p1="$(pss_tree "$tpid")"
for n in 2 3 4; do
    echo calls >&9
    answer calls "$n"
done
r2="$(rss "$tpid")"
p2="$(pss_tree "$tpid")"
echo "memory after 50,000 calls: viewer RSS ${r1} kB, with the engine PSS ${p1} kB; after 150,000 more: ${r2} kB, ${p2} kB ($(grep -c '^calls 25000$' "$work/timing")/4 batches answered as the contract says)"
echo quit >&9
exec 9>&-
wait "$tpid" 2>/dev/null || true
