#!/usr/bin/env bash
# Runs the suite of misbehaving peers against the tarvo program on a
# display, openbox and a session bus of its own.
#   run-hostile.sh TESTS TARVO DRAG_SOURCE HOSTILE_CLIPBOARD [gtest arguments...]
set -euo pipefail
source "$(dirname "$0")/session.sh"

tests=$1
export TARVO_PROGRAM=$2
export TARVO_DRAG_SOURCE=$3
export TARVO_HOSTILE_CLIPBOARD=$4
shift 4

x11_start_session --bus
export QT_ACCESSIBILITY=0 NO_AT_BRIDGE=1
timeout --kill-after=5 260 "$tests" "$@"
