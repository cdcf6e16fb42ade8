#!/usr/bin/env bash
# Runs the engine program on the current (virtual) display for a while, saves a
# screenshot to $ORBISLE_SCREENSHOT and ends the program with a key press. Its
# log stays in $ORBISLE_LOG, not on the terminal.
#
# ORBISLE_LIVE="name=value ..." posts those live settings (as
# "orbisle3d-scr /live" does) once the scene is ready; the screenshot is then
# taken once the change has shown: a theme switch fades to black and back.
# ORBISLE_WAIT_FACTOR (see live-settings.sh) stretches the waits for the
# scene, the change and the close.
set -uo pipefail
engine="$1"
shift
module="$(dirname "$engine")/orbisle3d-scr"
# The program empties its log as it starts; emptied here already, the log of
# an earlier run cannot pass for this one's.
[ -z "${ORBISLE_LIVE:-}" ] || { : > "$ORBISLE_LOG"; } 2>/dev/null
"$engine" "$@" > /dev/null &
pid=$!

live_status=0
if [ -n "${ORBISLE_LIVE:-}" ]; then
    bash "$(dirname "${BASH_SOURCE[0]}")/live-settings.sh" "$pid" "$module" || live_status=1
else
    sleep "${ORBISLE_RUN_SECONDS:-15}"
fi
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    echo "orbisle3d ended early (exit code $status); see its log: $ORBISLE_LOG"
    exit 1
fi
import -window root "$ORBISLE_SCREENSHOT" && echo "Screenshot: $ORBISLE_SCREENSHOT"
xdotool key Escape
factor="${ORBISLE_WAIT_FACTOR:-1}"
[[ "$factor" =~ ^[1-9][0-9]*$ ]] || factor=1
for _ in $(seq $((100 * factor))); do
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
[ "$status" -eq 0 ] && exit "$live_status"
exit "$status"
