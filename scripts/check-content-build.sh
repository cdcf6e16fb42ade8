#!/usr/bin/env bash
# Builds the run command's content (the real Earth, configured as scripts/run.sh
# does) from an empty build folder several times in a row with many jobs, so
# that two build steps that write the same file, or share a folder's state,
# show before a user meets them at random.
#   bash scripts/check-content-build.sh [rounds (default 3)] [jobs (default 16)]
# Each round removes build-content-check, configures it, checks that no
# generated file has its rule in two targets (cmake/CheckBuildRules.cmake) and
# builds the content targets (sample_content, objects_db; not the programs).
# A round's output goes to build-content-check-logs/round-<n>.log; the first
# failing round stops the check with the end of its log.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ROUNDS="${1:-3}"
CHECK_JOBS="${2:-16}"
if ! [[ "$ROUNDS" =~ ^[1-9][0-9]*$ && "$CHECK_JOBS" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [rounds] [jobs]" >&2
    exit 2
fi

install_packages "${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${EARTH_CONTENT_PACKAGES[@]}"

BUILD="$ROOT/build-content-check"
LOGS="$ROOT/build-content-check-logs"
mkdir -p "$LOGS"
for round in $(seq 1 "$ROUNDS"); do
    log="$LOGS/round-$round.log"
    rm -rf "$BUILD"
    start=$(date +%s)
    status=0
    {
        cmake -S "$ROOT" -B "$BUILD" "${RUN_CMAKE_ARGS[@]}" &&
            cmake -DBUILD_DIR="$BUILD" -P "$ROOT/cmake/CheckBuildRules.cmake" &&
            cmake --build "$BUILD" -j "$CHECK_JOBS" --target sample_content objects_db
    } > "$log" 2>&1 || status=$?
    seconds=$(($(date +%s) - start))
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log"
        echo "Round $round of $ROUNDS failed (-j $CHECK_JOBS, ${seconds} s): $log"
        exit 1
    fi
    echo "Round $round of $ROUNDS: the content built from an empty folder with -j $CHECK_JOBS in ${seconds} s"
done
echo "The content built $ROUNDS times in a row with -j $CHECK_JOBS"
