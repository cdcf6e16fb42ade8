#!/usr/bin/env bash
# Runs the engine program under ThreadSanitizer and under AddressSanitizer
# (with UndefinedBehaviorSanitizer) through a start, a theme switch and a
# close, on the sample content, on a virtual X server; then lists what the
# sanitizers reported in the project's own code. CI does not run it: each
# sanitizer takes a build of its own (build-tsan/, build-asan/).
#
#   scripts/sanitize-engine.sh [thread|address]...   (both when none is named)
#
# Reports go to build-tsan/sanitizer/ and build-asan/sanitizer/; a report counts as the project's when
# one of its stack frames lies in the project's sources (reports wholly inside
# the libraries the project calls, which are not built with the sanitizer, are
# listed apart). Fails when a report of the project's code remains, or when
# the run itself did not get through.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${LIBRARY_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${HEADLESS_RUN_PACKAGES[@]}" \
    dbus-daemon

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(thread address)

# One run: start, wait for the scene, switch the theme, close with a key.
run_engine() {
    local engine="$1" state="$2"
    # The engine keeps its log in its state folder: a fresh one for each run.
    rm -rf "$state"
    mkdir -p "$state"
    export XDG_STATE_HOME="$state"
    export ORBISLE_LOG="$state/orbisle3d/Orbisle.log"
    export ORBISLE_LIVE="theme=Quessa"
    export ORBISLE_SCREENSHOT="$state/screenshot.png"
    # A session bus, as on a desktop: without one, GLib forks a child to
    # start one, and that child's exit reads to the thread checker as a
    # leak of every thread the engine had not yet joined when it forked.
    xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX +render -noreset" \
        dbus-run-session -- bash "$ROOT/scripts/run-headless.sh" "$engine"
}

# Splits the sanitizer's files of one folder into single reports and counts
# those of the project's code; prints each of them. A data race is the
# project's when one of its two accesses is made in the project's sources (the
# access's first frame outside the sanitizer's runtime); a race between two
# accesses inside a library that the project only called is the library's.
# Any other report is the project's when any of its frames is.
summarize() {
    local folder="$1"
    shopt -s nullglob
    local files=("$folder"/report.*)
    awk -v root="$ROOT" '
        function flush() {
            if (block == "") return
            if (mine) { project++; print "  in the project'"'"'s code (" file "):"; printf "%s", head }
            else other++
            block = ""; head = ""; mine = 0; lines = 0; race = 0; top = 0
        }
        FNR == 1 { flush(); file = FILENAME }
        /^WARNING: ThreadSanitizer|^==[0-9]+==ERROR: |^==[0-9]+==WARNING: |runtime error: / {
            flush(); block = "x"; race = ($0 ~ /ThreadSanitizer: data race/)
        }
        block != "" {
            if (lines < 12) head = head "    " $0 "\n"
            lines++
            # An access of a race: its first frame outside the runtime says whose it is.
            if (race && $0 ~ /^ +(Previous )?(atomic )?([Ww]rite|[Rr]ead) of size/) top = 1
            # Frames name the sources by their path from the build folder
            # (../../Project/...) or from the root.
            ours = ($0 ~ "^ +#[0-9]+ .*(" root "|\\.\\.)/(Engine|FileUtils|ObjectsDB|Project|desktop|platform|Settings)/")
            if ($0 ~ /^ +#[0-9]+ /) {
                if (!race) { if (ours) mine = 1 }
                else if (top && $0 !~ /\(libtsan\.so/) { if (ours) mine = 1; top = 0 }
            }
            if ($0 ~ /^SUMMARY: /) flush()
        }
        END {
            flush()
            printf "  reports in the project'"'"'s code: %d; wholly inside other libraries: %d\n", project, other
            exit project > 0
        }' "${files[@]}" /dev/null
}

status=0
for kind in "${kinds[@]}"; do
    case "$kind" in
        thread) option=-DORBISLE_SANITIZE_THREADS=ON ;;
        address) option=-DORBISLE_SANITIZE=ON ;;
        *) echo "unknown sanitizer: $kind (thread or address)"; exit 2 ;;
    esac
    build="$ROOT/build-tsan"
    [ "$kind" = address ] && build="$ROOT/build-asan"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBISLE_BUILD_TESTS=OFF \
        -DORBISLE_EARTH_CONTENT=OFF "$option"
    reports="$build/sanitizer"
    rm -rf "$reports"
    mkdir -p "$reports"
    # Every report to its own file; the run goes on after one, and its exit
    # status says whether it got through (the reports are judged below).
    export TSAN_OPTIONS="log_path=$reports/report halt_on_error=0 second_deadlock_stack=1 history_size=4 exitcode=0"
    export ASAN_OPTIONS="log_path=$reports/report detect_leaks=1 halt_on_error=0 intercept_tls_get_addr=0 exitcode=0"
    export UBSAN_OPTIONS="log_path=$reports/report print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$ROOT/tests/support/LeakSuppressions.txt"
    # The build runs many times slower than a plain one, more so on a busy
    # machine: each wait of the run (for the scene, the theme, the close)
    # gets ten times its usual deadline.
    export ORBISLE_WAIT_FACTOR="${ORBISLE_WAIT_FACTOR:-10}"
    echo "== $kind sanitizer: start, theme switch, close"
    if ! run_engine "$build/Project/app/orbisle3d" "$reports/state"; then
        echo "  the run did not get through; see $reports/state/orbisle3d/Orbisle.log"
        status=1
    fi
    summarize "$reports" || status=1
done
exit "$status"
