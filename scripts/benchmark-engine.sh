#!/usr/bin/env bash
# Builds optimised and measures the engine program on the run command's
# content (the 8K Earth; ORBISLE_EARTH_IMAGERY=small for the 2K set). Not a
# timed test: the figures go in the README's performance paragraph.
#  1. Starts: median of ORBISLE_BENCH_STARTS (5) starts on a virtual X server
#     of 1280x720: time to the first frame, to the first frame with the globe,
#     and resident memory after ORBISLE_BENCH_MEMORY_SECONDS (20). A first
#     start that fills the caches comes before them, reported on its own.
#  2. Frame time (mean, 95th percentile) of the scene with the globe filling a
#     1024x768 frame in material modes 1, 2 and 3, beside xscreensaver's
#     glplanet on the same virtual screen (its frame time from Mesa's HUD);
#     ORBISLE_BENCH_SECONDS (10) measured seconds each.
#  3. Start-up to first frame and frames per second of the empty test scene.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" \
    "${EARTH_CONTENT_PACKAGES[@]}" "${BENCHMARK_PACKAGES[@]}"

BUILD="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DORBISLE_BUILD_TESTS=ON \
    -DORBISLE_EARTH_CONTENT=ON -DORBISLE_EARTH_IMAGERY="${ORBISLE_EARTH_IMAGERY:-full}"
cmake --build "$BUILD" -j 4 --target orbisle3d sample_content engine_run_benchmark earth_scene_benchmark \
    engine_startup_benchmark

export ORBISLE_BENCH_STARTS="${ORBISLE_BENCH_STARTS:-5}"
export ORBISLE_BENCH_MEMORY_SECONDS="${ORBISLE_BENCH_MEMORY_SECONDS:-20}"
export ORBISLE_BENCH_SECONDS="${ORBISLE_BENCH_SECONDS:-10}"
export BUILD
echo "Cores: $(nproc); Mesa llvmpipe on Xvfb"

echo
echo "== Starts of the engine program (1280x720) =="
xvfb-run -a -s "-screen 0 1280x720x24 +extension GLX +render -noreset" \
    "$BUILD/tests/Project/app/engine_run_benchmark" "$BUILD/Project/app/orbisle3d" 1280 720 \
    "$ORBISLE_BENCH_STARTS" "$ORBISLE_BENCH_MEMORY_SECONDS" || echo "(a start did not reach the globe)"

echo
echo "== Frame time with the globe filling a 1024x768 frame =="
xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX +render -noreset" bash -s <<'INNER'
set -uo pipefail
warm_up=3
period=0.5
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '%-28s %12s %12s\n' "program" "mean (ms)" "95th (ms)"
for mode in 1 2 3; do
    if ! "$BUILD/tests/Project/earth/earth_scene_benchmark" "$BUILD/Project/app" "$ORBISLE_BENCH_SECONDS" "$mode" fill \
            > "$work/mode$mode.txt" 2>&1; then
        echo "the scene benchmark failed in mode $mode:"
        cat "$work/mode$mode.txt"
        exit 1
    fi
    awk -v mode="$mode" '/^frame time/ { gsub(",", ""); printf "%-28s %12s %12s\n", "Earth scene, mode " mode, $5, $9 }' \
        "$work/mode$mode.txt"
done

# glplanet: Mesa's HUD writes one frame-time figure (ms, the mean of its
# period) a line; the warm-up's lines are left out.
mkdir -p "$work/glplanet"
GALLIUM_HUD=frametime GALLIUM_HUD_PERIOD=$period GALLIUM_HUD_DUMP_DIR="$work/glplanet" \
    /usr/libexec/xscreensaver/glplanet --window --delay 0 -geometry 1024x768+0+0 > /dev/null 2>&1 &
planet=$!
sleep "$(awk -v w="$warm_up" -v s="$ORBISLE_BENCH_SECONDS" 'BEGIN { print w + s }')"
kill "$planet"
wait "$planet" 2> /dev/null
dump="$(ls "$work/glplanet"/* 2> /dev/null | head -n 1)"
if [ -n "$dump" ]; then
    skip="$(awk -v w="$warm_up" -v p="$period" 'BEGIN { print int(w / p) }')"
    awk -v skip="$skip" 'NR > skip { print $1 }' "$dump" | sort -g |
        awk '{ v[++n] = $1; sum += $1 }
             END {
                 if (!n) { printf "%-28s %12s %12s\n", "glplanet", "n/a", "n/a"; exit }
                 i = int(0.95 * n); if (i < 1) i = 1
                 printf "%-28s %12.2f %12.2f\n", "glplanet (HUD periods)", sum / n, v[i]
             }'
else
    echo "glplanet: no HUD figures"
fi
for mode in 1 2 3; do
    echo "-- mode $mode:"
    grep -v "^frame time" "$work/mode$mode.txt" | tail -n 2
done
INNER

echo
echo "== Empty test scene =="
cd "$BUILD/tests/Project/app"
xvfb-run -a -s "-screen 0 1280x720x24 +extension GLX +render -noreset" ./engine_startup_benchmark
