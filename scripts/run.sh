#!/usr/bin/env bash
# Installs what is missing, builds optimised and runs the engine program on the
# sample content (on a virtual X server, with a screenshot, when there is no display).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${RUN_PACKAGES[@]}"

BUILD="$ROOT/build-release"
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DORBISLE_BUILD_TESTS=OFF

ENGINE="$BUILD/Project/app/orbisle3d"
if [ -n "${DISPLAY:-}" ]; then
    exec "$ENGINE" "$@"
fi
xvfb-run -a -s "-screen 0 1280x720x24 +extension GLX +render -noreset" "$ENGINE" "$@"
