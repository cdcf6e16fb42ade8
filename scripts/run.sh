#!/usr/bin/env bash
# Installs what is missing, builds optimised and runs the engine program on the
# sample content: the real Earth built from Debian data packages (8K imagery;
# ORBISLE_EARTH_IMAGERY=small for the 2K set; ORBISLE_SKY_ART=1 adds the
# constellation art, planet maps and Milky Way of stellarium-data). With a display it runs there
# until input ends it (as the screen saver does); without one it runs on a
# virtual X server for a few seconds (ORBISLE_RUN_SECONDS, default 15), saves a
# screenshot and closes it.
# ORBISLE_LIVE="name=value ..." posts those live settings to it once its scene
# is ready (the names of "orbisle3d-scr /live"; for example
# ORBISLE_LIVE="theme=Quessa planes=1 objecttypes=1"), and the screenshot waits
# until the change has shown.
# Arguments go to the program ("/w" for the wallpaper). The program's log stays
# in its log file (OGRE's copy of it on standard output is dropped); the
# command prints where the log and the screenshot are.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${MUSIC_DECODER_PACKAGES[@]}" \
    "${EARTH_CONTENT_PACKAGES[@]}"
[ -n "${DISPLAY:-}" ] || install_packages "${HEADLESS_RUN_PACKAGES[@]}"

BUILD="$ROOT/build-release"
configure_and_build "$BUILD" "${RUN_CMAKE_ARGS[@]}"

ENGINE="$BUILD/Project/app/orbisle3d"
export ORBISLE_LOG="${XDG_STATE_HOME:-$HOME/.local/state}/orbisle3d/Orbisle.log"
if [ -n "${DISPLAY:-}" ]; then
    status=0
    # The program empties its log as it starts; emptied here already, the log
    # of an earlier run cannot pass for this one's.
    [ -z "${ORBISLE_LIVE:-}" ] || { : > "$ORBISLE_LOG"; } 2>/dev/null
    "$ENGINE" "$@" > /dev/null &
    pid=$!
    [ -z "${ORBISLE_LIVE:-}" ] || bash "$ROOT/scripts/live-settings.sh" "$pid" "$BUILD/Project/app/orbisle3d-scr" &
    wait "$pid" || status=$?
    echo "Log: $ORBISLE_LOG"
    exit "$status"
fi
export ORBISLE_SCREENSHOT="$BUILD/screenshot.png"
xvfb-run -a -s "-screen 0 1280x720x24 +extension GLX +render -noreset" \
    bash "$ROOT/scripts/run-headless.sh" "$ENGINE" "$@"
