#!/usr/bin/env bash
# Builds optimised and reports the engine's start-up to first frame and the
# frames per second of the empty scene at 1280x720 on a virtual X server.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

BUILD="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DORBISLE_BUILD_TESTS=ON
cmake --build "$BUILD" -j 4 --target engine_startup_benchmark
cd "$BUILD/tests/Project/app"
xvfb-run -a -s "-screen 0 1280x720x24 +extension GLX +render -noreset" ./engine_startup_benchmark "$@"
