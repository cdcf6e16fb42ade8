#!/usr/bin/env bash
# Builds optimised and compares, on one virtual X server of 1024x768x24, the
# frames per second of the whole Earth scene in its start theme with those of
# xscreensaver's glplanet, both counted by Mesa's own HUD; then reports the
# processor time of the scene's per-frame update. Not a timed test.
#   ORBISLE_BENCH_SECONDS (default 20): measured seconds of each program.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" \
    "${EARTH_CONTENT_PACKAGES[@]}" "${BENCHMARK_PACKAGES[@]}"

BUILD="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DORBISLE_BUILD_TESTS=ON \
    -DORBISLE_EARTH_CONTENT=ON -DORBISLE_EARTH_IMAGERY="${ORBISLE_EARTH_IMAGERY:-full}"
cmake --build "$BUILD" -j 4 --target earth_scene_benchmark sample_content

export ORBISLE_BENCH_SECONDS="${ORBISLE_BENCH_SECONDS:-20}"
export ORBISLE_BENCH_SCENE="$BUILD/tests/Project/earth/earth_scene_benchmark"
export ORBISLE_BENCH_RESOURCES="$BUILD/Project/app"
xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX +render -noreset" bash -s <<'INNER'
set -uo pipefail
warm_up=3
period=0.5
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Mean of the HUD's frames-per-second samples after the warm-up.
hud_fps() {
    awk -v skip="$(awk -v w="$warm_up" -v p="$period" 'BEGIN { print int(w / p) }')" \
        'NR > skip { sum += $1; n++ } END { if (n) printf "%.2f", sum / n; else print "n/a" }' "$1/fps"
}

mkdir -p "$work/scene" "$work/glplanet"
GALLIUM_HUD=fps GALLIUM_HUD_PERIOD=$period GALLIUM_HUD_DUMP_DIR="$work/scene" \
    "$ORBISLE_BENCH_SCENE" "$ORBISLE_BENCH_RESOURCES" "$ORBISLE_BENCH_SECONDS" > "$work/scene.txt"
scene_status=$?

GALLIUM_HUD=fps GALLIUM_HUD_PERIOD=$period GALLIUM_HUD_DUMP_DIR="$work/glplanet" \
    /usr/libexec/xscreensaver/glplanet --window --fps --delay 0 -geometry 1024x768+0+0 > /dev/null 2>&1 &
planet=$!
sleep "$(awk -v w="$warm_up" -v s="$ORBISLE_BENCH_SECONDS" 'BEGIN { print w + s }')"
kill "$planet"
wait "$planet" 2> /dev/null

[ "$scene_status" -eq 0 ] || { echo "the scene benchmark failed:"; cat "$work/scene.txt"; exit 1; }
scene_fps="$(hud_fps "$work/scene")"
planet_fps="$(hud_fps "$work/glplanet")"
echo "Cores: $(nproc); one Xvfb screen of 1024x768x24, Mesa llvmpipe"
printf '%-28s %10s\n' "program" "frames/s"
printf '%-28s %10s\n' "Earth scene (Orbisle)" "$scene_fps" "glplanet" "$planet_fps"
awk -v a="$scene_fps" -v b="$planet_fps" 'BEGIN { if (b > 0) printf "ratio scene / glplanet: %.3f\n", a / b }'
cat "$work/scene.txt"
INNER
