#!/usr/bin/env bash
# Runs the drag-out stall benchmark on a display of its own, under openbox.
# BUILD_DIR must be configured with -DTARVO_LOOP_WATCHDOG=ON.
#   bench/dragout-stalls.sh [BUILD_DIR] [benchmark arguments...]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
source "$(dirname "$0")/../tests/x11/session.sh"
x11_start_desktop xdotool thunar
export QT_ACCESSIBILITY=0 NO_AT_BRIDGE=1
export TARVO_PROGRAM="$build/TarvoApp/tarvo"
export TARVO_DRAGOUT_TARGET="$build/tests/tarvo-test-dragout-target"
"$build/bench/TarvoDragOutStallBench" "$@"
