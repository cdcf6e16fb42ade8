#!/usr/bin/env bash
# Builds optimised and measures the engine program on the run command's
# content (the 8K Earth; ORBISLE_EARTH_IMAGERY=small for the 2K set). Not a
# timed test: the figures go in docs/performance.md.
#  1. Starts: median of ORBISLE_BENCH_STARTS (5) starts on a virtual X server
#     of 1280x720: time to the first frame, to the first frame with the globe,
#     and resident memory after ORBISLE_BENCH_MEMORY_SECONDS (20). A first
#     start that fills the caches comes before them, reported on its own.
#  2. Frame time (mean, 95th percentile) of the scene with the globe filling a
#     1024x768 frame in material modes 1, 2 and 3, beside xscreensaver's
#     glplanet on the same virtual screen (its frame time from Mesa's HUD);
#     ORBISLE_BENCH_SECONDS (10) measured seconds each.
#  3. The whole scene as the program shows it (the flying view, every layer
#     on, high-quality graphics) beside glplanet at the same size, each on a
#     virtual screen of its own size: 1280x720, 1920x1080, 3840x2160 and two
#     1920x1080 monitors (the scene with a window on each, glplanet on one):
#     frames per second, and the scene's own processor time per frame (its
#     per-frame update without rendering); each over the same three flying
#     views (ORBISLE_BENCH_VIEWS) in every run.
#  4. At 1920x1080, the cost of each layer in ms per frame: the layers are
#     taken away one after the other (clouds, grid, names, currents, water,
#     scattering, day and night) and each is what its step saves, in wall
#     time and in the processor time of every thread; then the cloud layer
#     and the sky box drawn and hidden by turns in one run, and what each
#     render queue group that shows something costs, drawn and hidden so.
#  5. The places: their number and load time and the scene's processor time
#     per frame with the content's places, and with every city of the list
#     (a second build, build-bench-places, with ORBISLE_PLACES=all; set
#     ORBISLE_BENCH_ALL_PLACES=0 to leave it out).
#  6. Start-up to first frame and frames per second of the empty test scene.
# Take the figures on a quiet machine: llvmpipe's frames take every core.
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


# One row: the scene (its frames per second and processor time per frame)
# and glplanet on a screen of SCREEN, the scene with WINDOWS windows of SIZE.
# The flying view differs from start to start, and the frame time with it:
# the scene runs once for each start of the random numbers in
# ORBISLE_BENCH_VIEWS (1 2 3), the same views in every run and build, and
# the row gives the mean of their frames per second and the median of their
# processor times.
scene_row() {
    local label="$1" screen="$2" size="$3" windows="$4" build="${5:-$BUILD}"
    xvfb-run -a -s "-screen 0 ${screen}x24 +extension GLX +render -noreset" bash -s "$label" "$size" "$windows" "$build" <<'INNER'
label="$1"; size="$2"; windows="$3"; build="$4"
# glplanet's mean frames per second over the measured seconds (Mesa's HUD,
# one figure a half second, the warm-up left out), in a window of WxH.
# Defined here: xvfb-run, a POSIX shell script, passes no bash function on.
glplanet_fps() {
    local size="$1" dir
    dir="$(mktemp -d)"
    GALLIUM_HUD=fps GALLIUM_HUD_PERIOD=0.5 GALLIUM_HUD_DUMP_DIR="$dir" \
        /usr/libexec/xscreensaver/glplanet --window --delay 0 -geometry "$size+0+0" > /dev/null 2>&1 &
    local planet=$!
    sleep "$(awk -v s="$ORBISLE_BENCH_SECONDS" 'BEGIN { print 3 + s }')"
    kill "$planet"
    wait "$planet" 2> /dev/null
    awk 'NR > 6 { sum += $1; n++ } END { if (n) printf "%.1f", sum / n; else print "n/a" }' "$dir/fps" 2> /dev/null ||
        echo "n/a"
    rm -rf "$dir"
}
out="$(mktemp)"
rates=""; cpus=""; places=""
for view in ${ORBISLE_BENCH_VIEWS:-1 2 3}; do
    ORBISLE_BENCH_SEED="$view" ORBISLE_BENCH_SIZE="$size" ORBISLE_BENCH_WINDOWS="$windows" \
        "$build/tests/Project/earth/earth_scene_benchmark" "$build/Project/app" "$ORBISLE_BENCH_SECONDS" 3 view > "$out" 2>&1 ||
        { echo "$label: the scene benchmark failed"; tail -n 5 "$out"; rm -f "$out"; exit 0; }
    rates="$rates $(awk '/frames per second$/ { print $(NF-3); exit }' "$out")"
    cpus="$cpus $(awk '/^UpdateFrame CPU/ { gsub(",", ""); print $7; exit }' "$out")"
    places="$(awk '/^places [0-9]/ { gsub(",", ""); print $2 " places, load " $4 " s"; exit }' "$out")"
done
fps="$(echo $rates | awk '{ for (i = 1; i <= NF; i++) sum += $i; printf "%.1f", sum / NF }')"
cpu="$(echo $cpus | tr ' ' '\n' | sort -g | awk '{ v[++n] = $1 } END { printf "%.3f", v[int((n + 1) / 2)] }')"
planet="$(glplanet_fps "$size")"
ratio="$(awk -v a="$fps" -v b="$planet" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')"
printf '%-26s %10s %10s %8s %12s   %s (views:%s fps)\n' "$label" "$fps" "$planet" "$ratio" "$cpu" "$places" "$rates"
rm -f "$out"
INNER
}

echo
echo "== The whole scene beside glplanet (frames per second) =="
printf '%-26s %10s %10s %8s %12s   %s\n' "screen" "scene" "glplanet" "ratio" "scene ms CPU" "places"
scene_row "1280x720" 1280x720 1280x720 1
scene_row "1920x1080" 1920x1080 1920x1080 1
scene_row "3840x2160" 3840x2160 3840x2160 1
scene_row "two 1920x1080 monitors" 3840x1080 1920x1080 2

echo
echo "== The cost of each layer at 1920x1080 (ms per frame) =="
xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" env ORBISLE_BENCH_SIZE=1920x1080 \
    ORBISLE_BENCH_LAYERS=1 "$BUILD/tests/Project/earth/earth_scene_benchmark" "$BUILD/Project/app" \
    "$ORBISLE_BENCH_SECONDS" 3 view | grep -E "^(layer|frame time|processor)" || echo "(the layer benchmark failed)"
# The cloud layer and the deep-space sky box (render queue group 41) drawn and
# hidden by turns in one run: the processor time they cost, which holds when
# the machine is not quiet.
for toggle in clouds queues:41; do
    xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" env ORBISLE_BENCH_SIZE=1920x1080 \
        ORBISLE_BENCH_TOGGLE="$toggle" "$BUILD/tests/Project/earth/earth_scene_benchmark" "$BUILD/Project/app" \
        "$ORBISLE_BENCH_SECONDS" 3 view | grep -E "^toggle" || echo "(the $toggle toggle failed)"
done
# Every render queue group that shows something, in the first view, a few
# seconds each.
xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" env ORBISLE_BENCH_SIZE=1920x1080 \
    ORBISLE_BENCH_SEED=1 ORBISLE_BENCH_TOGGLE=each "$BUILD/tests/Project/earth/earth_scene_benchmark" \
    "$BUILD/Project/app" 4 3 view | grep -E "^queue" || echo "(the render queue toggles failed)"

if [ "${ORBISLE_BENCH_ALL_PLACES:-1}" = 1 ]; then
    PLACES_BUILD="$ROOT/build-bench-places"
    cmake -S "$ROOT" -B "$PLACES_BUILD" -DCMAKE_BUILD_TYPE=Release -DORBISLE_BUILD_TESTS=ON \
        -DORBISLE_EARTH_CONTENT=ON -DORBISLE_EARTH_IMAGERY="${ORBISLE_EARTH_IMAGERY:-full}" -DORBISLE_PLACES=all > /dev/null
    cmake --build "$PLACES_BUILD" -j 4 --target sample_content earth_scene_benchmark > /dev/null
    echo
    echo "== The places at 1920x1080: the content's and every city of the list =="
    printf '%-26s %10s %10s %8s %12s   %s\n' "content" "scene" "glplanet" "ratio" "scene ms CPU" "places"
    scene_row "large cities, capitals" 1920x1080 1920x1080 1
    scene_row "every city" 1920x1080 1920x1080 1 "$PLACES_BUILD"
fi

echo
echo "== Empty test scene =="
cd "$BUILD/tests/Project/app"
xvfb-run -a -s "-screen 0 1280x720x24 +extension GLX +render -noreset" ./engine_startup_benchmark
