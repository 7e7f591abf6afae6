#!/usr/bin/env bash
# The hide-to-tray animation through the GTK backend under Xvfb (1920 x 1080),
# once on a bare X server and once with xcompmgr: one frame at 810 x 610 and
# 100 x 60 until the X server has it (goal: under 4 ms at 810 x 610), frames
# on time over whole animations (goal: 19 of 20 within 2 ms, the end within
# 320 ms of the start), the snapshot of an 810 x 610 window (goal: under 30 ms).
#   bench/anim.sh [build dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/anim_frames"
if [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ]; then
    cmake --build "$build" -j2 --target anim_frames >/dev/null
fi
[ -x "$bench" ] || { echo "missing $bench (build the anim_frames target)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }
command -v xcompmgr >/dev/null || { echo "xcompmgr is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TAVREL_BACKEND=gtk XDG_RUNTIME_DIR="$work"

echo "-- without a compositing manager"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$bench"
echo
echo "-- with xcompmgr"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    sh -c 'xcompmgr 2>/dev/null & c=$!; sleep 1; "$0"; s=$?; kill $c; exit $s' "$bench"
