# Shared by the run and test commands: installs what is missing and configures a build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
# Paths below the project are hashed relative to it, so clones share the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
# Debug builds: the build folder is not part of the cache key either, so a
# fresh clone in another folder compiles from the same cache.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# Debian 12 packages the project builds and runs with.
# libsquish-dev: block compression of the content builder's DDS textures (a
# build-time tool; the programs never link it).
BUILD_PACKAGES=(g++ cmake pkg-config ccache zip make libsquish-dev)
LIBRARY_PACKAGES=(libogre-1.12-dev libfreeimage-dev libfreetype-dev libzzip-dev libsqlite3-dev sqlite3
                  libprotobuf-dev protobuf-compiler libboost-dev libpugixml-dev libois-dev
                  libogg-dev libvorbis-dev libglu1-mesa-dev
                  libx11-dev libx11-xcb-dev libxcb1-dev libxrandr-dev libxext-dev libxss-dev libgl-dev libsdl2-dev libgtk-3-dev
                  libayatana-appindicator3-dev
                  libcurl4-openssl-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev)
RUN_PACKAGES=(xvfb xauth x11-utils x11-xserver-utils libgl1-mesa-dri fonts-dejavu-core fonts-dejavu-extra
              xdg-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good)
# Decoders for the music formats GStreamer's base and good sets lack (WMA, AAC).
MUSIC_DECODER_PACKAGES=(gstreamer1.0-libav)
# The run command's screenshot and key press on a virtual display.
HEADLESS_RUN_PACKAGES=(imagemagick xdotool)
# Data the run command builds the real Earth from (ORBISLE_EARTH_IMAGERY=small
# takes the 2K xplanet-images in place of the 8K flightgear-data-models).
if [ "${ORBISLE_EARTH_IMAGERY:-full}" = small ]; then
    EARTH_CONTENT_PACKAGES=(xplanet-images libgeonames-dev gmt gmt-gshhg-low gmt-dcw singularity-music)
else
    EARTH_CONTENT_PACKAGES=(flightgear-data-models libgeonames-dev gmt gmt-gshhg-low gmt-dcw singularity-music)
fi
# The sky: xplanet's star list and kstars' constellations; ORBISLE_SKY_ART=1
# adds stellarium's constellation art, planet maps and Milky Way (246 MB).
EARTH_CONTENT_PACKAGES+=(xplanet kstars-data)
# The weather marks' icons: marble-qt-data's weather pictures.
EARTH_CONTENT_PACKAGES+=(marble-qt-data)
if [ "${ORBISLE_SKY_ART:-0}" = 1 ]; then
    EARTH_CONTENT_PACKAGES+=(stellarium-data)
fi
# xscreensaver: the real screen-saver host that runs the engine program in a test.
# dbus-daemon: a private session bus for the StatusNotifierItem tray test.
# openssl: the TLS test server and its throwaway certificates. gst-launch makes
# the music-file fixtures; with the X video sinks installed, a music file with
# pictures would open a window if the program let it. libglib2.0-bin:
# glib-compile-schemas and gsettings for the desktop-picture watch test. gmt
# with gmt-gshhg-low: the GSHHG river lines the rivers' names lie along, for
# the test of the content's caption layout. e2fsprogs: a small disk image for
# the test of a settings store whose disk fails to read it.
TEST_PACKAGES=(googletest libgtest-dev libbenchmark-dev locales xdotool openssl gstreamer1.0-tools gstreamer1.0-x
               libglib2.0-bin xscreensaver dbus-daemon gmt gmt-gshhg-low e2fsprogs)
# Everything the test command installs; tests run only programs of these
# packages or of those every Debian system has (tests/support/TestPrograms.txt).
TEST_COMMAND_PACKAGES=("${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
# The reference OpenGL globe the scene benchmark compares with (glplanet is
# in the extra package).
BENCHMARK_PACKAGES=(xscreensaver-gl xscreensaver-gl-extra)
# Only scripts/fuzz.sh: clang and its libFuzzer runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# How the run command configures its build: optimised, with the real Earth
# content (scripts/check-content-build.sh builds the same content).
RUN_CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Release -DORBISLE_BUILD_TESTS=OFF
    -DORBISLE_EARTH_CONTENT=ON -DORBISLE_EARTH_IMAGERY="${ORBISLE_EARTH_IMAGERY:-full}"
    -DORBISLE_SKY_ART="$([ "${ORBISLE_SKY_ART:-0}" = 1 ] && echo ON || echo OFF)")

# configure_and_build <build dir> <cmake args>...
configure_and_build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" "$@"
    cmake --build "$dir" -j "$JOBS"
}

# The test command's build: Debug with the sanitizers, every test, no Earth
# content. The project's libraries are shared: linked statically, each of the
# test programs would carry its own 300 MB copy of them.
TEST_BUILD="$ROOT/build-test"
build_tests() {
    configure_and_build "$TEST_BUILD" -DCMAKE_BUILD_TYPE=Debug -DORBISLE_SANITIZE=ON -DORBISLE_BUILD_TESTS=ON \
        -DORBISLE_EARTH_CONTENT=OFF -DORBISLE_SHARED_LIBRARIES=ON
}

# Runs every test of the test build (arguments go to ctest). The rendering
# tests need the virtual X server; the others ignore it.
run_tests() {
    # The sanitizer runtime of GCC 12 reads a dynamic TLS block of a library as
    # an old glibc's block when its address happens to fall on one offset in its
    # page; the leak checker's thread tracer then crashes at exit. Not following
    # __tls_get_addr avoids that.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:intercept_tls_get_addr=0"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    (cd "$TEST_BUILD" && xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX +render -noreset" \
        ctest --output-on-failure -j "$JOBS" "$@")
}
