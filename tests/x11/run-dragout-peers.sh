#!/usr/bin/env bash
# Runs the suite of drags out onto hand-made XDND targets on a display and a
# session bus of its own, under openbox, or with TARVO_TEST_DESKTOP=xfce under
# xfwm4 with its compositor on and xfce4-panel.
#   run-dragout-peers.sh TESTS XDND_PEER [gtest arguments...]
set -euo pipefail
source "$(dirname "$0")/session.sh"

tests=$1
export TARVO_XDND_PEER=$2
shift 2

x11_start_desktop
export QT_ACCESSIBILITY=0 NO_AT_BRIDGE=1
timeout --kill-after=5 140 "$tests" "$@"
