#!/usr/bin/env bash
# Runs the window-manager suite on a display and a session bus of its own
# under openbox, or with TARVO_TEST_DESKTOP=xfce under xfwm4 (its compositor
# on) and xfce4-panel, or with TARVO_TEST_DESKTOP=i3 under i3.
#   run-window-manager.sh TESTS TARVO DRAG_SOURCE [gtest arguments...]
set -euo pipefail
source "$(dirname "$0")/session.sh"

tests=$1
export TARVO_PROGRAM=$2
export TARVO_DRAG_SOURCE=$3
shift 3

x11_start_desktop
export QT_ACCESSIBILITY=0 NO_AT_BRIDGE=1
timeout --kill-after=5 170 "$tests" "$@"
