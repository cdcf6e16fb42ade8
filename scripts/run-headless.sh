#!/usr/bin/env bash
# Runs the engine program on the current (virtual) display for a while, saves a
# screenshot to $ORBISLE_SCREENSHOT and ends the program with a key press. Its
# log stays in $ORBISLE_LOG, not on the terminal.
set -uo pipefail
engine="$1"
shift
"$engine" "$@" > /dev/null &
pid=$!
sleep "${ORBISLE_RUN_SECONDS:-15}"
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    echo "orbisle3d ended early (exit code $status); see its log: $ORBISLE_LOG"
    exit 1
fi
import -window root "$ORBISLE_SCREENSHOT" && echo "Screenshot: $ORBISLE_SCREENSHOT"
xdotool key Escape
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "orbisle3d did not close on a key press; ending it"
    kill "$pid"
fi
wait "$pid"
status=$?
echo "Log: $ORBISLE_LOG"
exit "$status"
