#!/usr/bin/env bash
# The program's start and its idle cost, under one Xvfb, against the real service on a free
# loopback port, with private folders:
#   start   process start to the main window mapped on the X server (goal: under 150 ms), and
#           to the catalogue list painted for good (goal: at most 1.10 x the bare WebKitGTK
#           viewer of bench/browser.sh showing the same unpacked page), median of ROUNDS runs
#           each, taken in turns
#   idle    with the window hidden in the tray (after use, and after a start with "/Auto"),
#           nothing animating: the program's wake-ups per second (context switches of all its
#           threads) and its share of one core over IDLE seconds (goals: at most 1 wake-up a
#           second, under 0.1 %); the engine's own processes are shown beside it
#   bench/mainwnd.sh [build dir]   (env: ROUNDS=10 IDLE=60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-10}"
idle="${IDLE:-60}"
app="$build/AppTavrel"
bare="$build/bench/bare_viewer"
watch="$build/bench/start_watch"
service="$build/tavrel-service"
if [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ]; then
    cmake --build "$build" -j2 --target AppTavrel bare_viewer start_watch tavrel-service >/dev/null
fi
for f in "$app" "$bare" "$watch" "$service"; do
    [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done
for tool in Xvfb trayer xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

# shellcheck source=bench/lib/common.sh
source "$root/bench/lib/common.sh"
work="$(mktemp -d)"
trap cleanup EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export XDG_CONFIG_DIRS="$work/etc-xdg" TAVREL_BACKEND=gtk
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" \
    "$XDG_CONFIG_DIRS"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

start_service "$service" || exit 1
export TAVREL_SERVICE_HOST="127.0.0.1:$port" TAVREL_HOME_HOST="127.0.0.1:9" TAVREL_FORUM_HOST="127.0.0.1:9"

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null)
pids+=($!)
read -r -t 10 number <&3 || { echo "the virtual display did not start" >&2; exit 1; }
export DISPLAY=":$number"

# One start under the watcher: "<mapped ms> <painted ms>".
ours() {
    "$watch" --name Tavrel --offset 1,63 --end "$app /ExitApp" -- "$app" |
        sed -n 's/^mapped \([0-9.-]*\) painted \([0-9.-]*\)$/\1 \2/p'
}
page="$TMPDIR/AppTavrel/config/tavrel.html"
bare_one() {
    "$watch" -- "$bare" "$page" | sed -n 's/^mapped \([0-9.-]*\) painted \([0-9.-]*\)$/\1 \2/p'
}

# The first start unpacks the page (and the bare viewer shows that same copy); not counted.
ours >/dev/null
[ -f "$page" ] || { echo "the program did not unpack its page" >&2; exit 1; }
bare_one >/dev/null

: >"$work/ours" >"$work/bare"
for _ in $(seq 1 "$rounds"); do
    ours >>"$work/ours"
    bare_one >>"$work/bare"
done
om="$(awk '$1 != "-" {print $1}' "$work/ours" | median)"
op="$(awk '$2 != "-" {print $2}' "$work/ours" | median)"
bm="$(awk '$1 != "-" {print $1}' "$work/bare" | median)"
bp="$(awk '$2 != "-" {print $2}' "$work/bare" | median)"
printf '%-40s %12s %12s\n' "start, median of $rounds (ms)" "window mapped" "list painted"
printf '%-40s %12s %12s\n' "the program" "$om" "$op"
printf '%-40s %12s %12s\n' "bare WebKitGTK viewer" "$bm" "$bp"
printf 'window mapped %s ms (goal < 150); list painted ours / bare %.2f (goal <= 1.10)\n' \
    "$om" "$(echo "$op / $bp" | bc -l)"

# ---- idle ----
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)

# Per thread of the processes given: "<pid>/<tid> <name> <context switches>", sorted.
threads() {
    local p t
    for p in "$@"; do
        for t in /proc/"$p"/task/*; do
            [ -r "$t/status" ] || continue
            echo "$p/$(basename "$t") $(tr ' ' '_' <"$t/comm") $(awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s + 0}' "$t/status")"
        done
    done | sort
}
# Wake-ups between two such snapshots: threads that lived through it, and new ones.
wakeups() { join -a 2 -e 0 -o 0,2.2,1.3,2.3 "$1" "$2" | awk '{d = $4 - $3; if (d > 0) print $1, $2, d}'; }
# CPU time in clock ticks of the processes given.
cputicks() {
    local total=0 p
    for p in "$@"; do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}
engine_pids() {
    local p
    for p in $(pgrep -f 'WebKit(Web|Network)Process' || true); do
        if [ "$(awk '{print $4}' "/proc/$p/stat" 2>/dev/null)" = "$1" ]; then echo "$p"; fi
    done
}

hz="$(getconf CLK_TCK)"
measure() {
    local label="$1" pid="$2" engine c1 c2 e1 e2
    engine="$(engine_pids "$pid" | tr '\n' ' ')"
    threads "$pid" >"$work/t1"
    # shellcheck disable=SC2086
    threads $engine >"$work/e1"
    c1="$(cputicks "$pid")"
    # shellcheck disable=SC2086
    e1="$(cputicks $engine)"
    sleep "$idle"
    threads "$pid" >"$work/t2"
    # shellcheck disable=SC2086
    threads $engine >"$work/e2"
    c2="$(cputicks "$pid")"
    # shellcheck disable=SC2086
    e2="$(cputicks $engine)"
    wakeups "$work/t1" "$work/t2" >"$work/tw"
    wakeups "$work/e1" "$work/e2" >"$work/ew"
    printf '%-26s %6.2f wake-ups/s %7.3f %% of a core   (engine processes: %.2f/s, %.3f %%)\n' \
        "$label" "$(awk -v t="$idle" '{s += $3} END {print s / t}' "$work/tw")" \
        "$(echo "($c2 - $c1) * 100 / $hz / $idle" | bc -l)" \
        "$(awk -v t="$idle" '{s += $3} END {print s / t}' "$work/ew")" \
        "$(echo "($e2 - $e1) * 100 / $hz / $idle" | bc -l)"
    sort -k3 -nr "$work/tw" | head -n 4 | awk '{printf "    thread %s (%s): %d\n", $1, $2, $3}'
}

wait_window() {
    local w=""
    for _ in $(seq 1 300); do
        w="$(xdotool search --onlyvisible --name '^Tavrel$' 2>/dev/null | head -n1)" && [ -n "$w" ] && break
        sleep 0.1
    done
    echo "$w"
}

echo "idle, hidden in the tray, over $idle s"
"$app" >/dev/null 2>&1 &
pid=$!
w="$(wait_window)"
[ -n "$w" ] || { echo "no main window" >&2; exit 1; }
sleep 3  # the page settles
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool mousemove $((X + 790)) $((Y + 11)) click 1  # the close button
sleep 3  # the hide animation ends
if xdotool search --onlyvisible --name '^Tavrel$' >/dev/null 2>&1; then
    echo "the window did not hide" >&2
    exit 1
fi
measure "after use" "$pid"
"$app" /ExitApp
wait "$pid" || true

"$app" /Auto >/dev/null 2>&1 &
pid=$!
sleep 8  # past the update check six seconds after the start
measure "started with /Auto" "$pid"
"$app" /ExitApp
wait "$pid" || true
