#!/usr/bin/env bash
# The hide-to-tray animation through the GTK backend under Xvfb (1920 x 1080),
# once on a bare X server and once with xcompmgr: one frame at 810 x 610 and
# 100 x 60 until the X server has it (goal: under 4 ms at 810 x 610), frames
# on time over whole animations (goal: 19 of 20 within 2 ms, the end within
# 320 ms of the start), the snapshot of an 810 x 610 window, and the snapshot
# of the program's main window showing the catalogue page from the service
# (goal: under 30 ms; the picture is left in <build>/bench/anim-out).
#   bench/anim.sh [build dir [parts: frames animations snapshot mainwindow]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
[ $# -gt 0 ] && shift
bench="$build/bench/anim_frames"
if [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ]; then
    cmake --build "$build" -j2 --target anim_frames tavrel-service >/dev/null
fi
[ -x "$bench" ] || { echo "missing $bench (build the anim_frames target)" >&2; exit 1; }
[ -x "$build/tavrel-service" ] || { echo "missing $build/tavrel-service" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }
command -v xcompmgr >/dev/null || { echo "xcompmgr is not installed" >&2; exit 1; }

# shellcheck source=bench/lib/common.sh
source "$root/bench/lib/common.sh"
work="$(mktemp -d)"
trap cleanup EXIT
# Private folders: the main window unpacks its page and writes its settings there.
mkdir -p "$work"/{home,config,share,cache,tmp,run}
chmod 700 "$work/run"
export TAVREL_BACKEND=gtk HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_CONFIG_DIRS="$work/config" XDG_DATA_HOME="$work/share" XDG_CACHE_HOME="$work/cache" \
    TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run"
export TAVREL_BENCH_OUT="$build/bench/anim-out"
mkdir -p "$TAVREL_BENCH_OUT"

# The catalogue service on a free port.
start_service "$build/tavrel-service" || exit 1
export TAVREL_SERVICE_HOST="127.0.0.1:$port" TAVREL_HOME_HOST="127.0.0.1:$port" \
    TAVREL_FORUM_HOST="127.0.0.1:$port"

echo "-- without a compositing manager"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$bench" "$@"
echo
echo "-- with xcompmgr"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    sh -c 'xcompmgr 2>/dev/null & c=$!; sleep 1; "$0" "$@"; s=$?; kill $c; exit $s' "$bench" "$@"
