#!/usr/bin/env bash
# Fuzzes every reader's target with clang's libFuzzer (ASan + UBSan) for the
# given number of seconds each (60 by default).
#   scripts/fuzz.sh [seconds]
# Builds in build-fuzz/. New inputs go to build-fuzz/corpus/<target>/; a crash,
# leak or hang leaves its input in build-fuzz/artifacts/<target>/. Copy an input
# worth keeping into tests/fuzz/corpus/<target>/ so the tests replay it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SECONDS_EACH="${1:-60}"
BUILD="$ROOT/build-fuzz"

install_packages "${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORBISLE_SANITIZE=ON -DORBISLE_FUZZ=ON -DORBISLE_BUILD_TESTS=ON
targets=$(sed -n 's/^orbisle_fuzz_target(\([a-z_]*\).*/\1/p' "$ROOT/tests/fuzz/CMakeLists.txt")
cmake --build "$BUILD" -j "$JOBS" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

# The targets read and write settings and resources: keep them in a scratch home.
scratch="$BUILD/home"
mkdir -p "$scratch"/{home,config,state,runtime,registry,data}
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" \
       XDG_RUNTIME_DIR="$scratch/runtime" ORBISLE_REGISTRY_ROOT="$scratch/registry" \
       ORBISLE_DATA_DIR="$scratch/data" LC_ALL=C.UTF-8
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:intercept_tls_get_addr=0" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for target in $targets; do
    corpus="$BUILD/corpus/$target"
    artifacts="$BUILD/artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    echo "== $target: ${SECONDS_EACH}s"
    if ! "$BUILD/tests/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$ROOT/tests/fuzz/corpus/$target"; then
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]} (inputs in $BUILD/artifacts/)"
    exit 1
fi
echo "All fuzz targets ran clean."
