#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
# Rendering tests run on a virtual X server.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${TEST_COMMAND_PACKAGES[@]}"

BUILD="$ROOT/build-test"
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DORBISLE_SANITIZE=ON -DORBISLE_BUILD_TESTS=ON \
    -DORBISLE_EARTH_CONTENT=OFF

# The sanitizer runtime of GCC 12 reads a dynamic TLS block of a library as
# an old glibc's block when its address happens to fall on one offset in its
# page; the leak checker's thread tracer then crashes at exit. Not following
# __tls_get_addr avoids that.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$BUILD"
# One run for all labels; the rendering tests need the virtual X server, the others ignore it.
exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX +render -noreset" \
    ctest --output-on-failure -j "$JOBS"
