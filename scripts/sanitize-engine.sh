#!/usr/bin/env bash
# Runs the engine program under ThreadSanitizer and under AddressSanitizer
# (with UndefinedBehaviorSanitizer) through a start, a theme switch and a
# close, on the sample content, on a virtual X server; then lists what the
# sanitizers reported in the project's own code. CI does not run it: each
# sanitizer takes a build of its own (build-tsan/, build-asan/).
#
#   scripts/sanitize-engine.sh [thread|address]...   (both when none is named)
#
# Reports go to build-tsan/sanitizer/ and build-asan/sanitizer/. A data race
# or a lock-order inversion counts as the project's when one of its accesses or
# lockings is made in the project's code; any other report when one of its
# stack frames lies in the project's sources. The others, made inside the
# libraries the project calls (which are not built with the sanitizer), are
# counted apart. Fails when a report of the project's code remains, or when the
# run itself did not get through. The run's waits are stretched for the slow
# build (ORBISLE_WAIT_FACTOR, see scripts/live-settings.sh).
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
    # Its own runtime folder too: the one-instance lock and the close event
    # live there, and another run of the program on the machine (a test,
    # another checkout) would otherwise end this one, or be ended by it.
    export XDG_RUNTIME_DIR="$state/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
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
# those of the project's code; prints each of them. A data race or a
# lock-order inversion is the project's when one of its accesses or lockings
# is made in the project's code: the operation's first frame outside the
# sanitizer's runtime lies in the project's sources or in a program or
# library the project built (where a library's header code was built into
# it). A race or an inversion between a library's own accesses or locks is
# the library's, whatever called it. Any other report is the project's when
# any of its frames is.
summarize() {
    local folder="$1" build="$2"
    shopt -s nullglob
    local files=("$folder"/report.*)
    # The programs and libraries of the build, as the frames name them.
    local modules
    modules="$(find "$build" -type f \( -name 'orbisle3d*' -perm -u+x -o -name 'lib*.so*' \) -printf '%f ')"
    awk -v root="$ROOT" -v modules="$modules" '
        BEGIN { n = split(modules, names, " "); for (i = 1; i <= n; i++) built[names[i]] = 1 }
        function flush() {
            if (block == "") return
            if (mine) { project++; print "  in the project'"'"'s code (" file "):"; printf "%s", head }
            else other++
            block = ""; head = ""; mine = 0; lines = 0; operations = 0; top = 0
        }
        FNR == 1 { flush(); file = FILENAME }
        /^WARNING: ThreadSanitizer|^==[0-9]+==ERROR: |^==[0-9]+==WARNING: |runtime error: / {
            flush(); block = "x"
            operations = ($0 ~ /ThreadSanitizer: (data race|lock-order-inversion)/)
        }
        block != "" {
            if (lines < 12) head = head "    " $0 "\n"
            lines++
            # An access of a race or a locking of an inversion: its first
            # frame outside the runtime says whose it is.
            if (operations && ($0 ~ /^ +(Previous )?(atomic )?([Ww]rite|[Rr]ead) of size/ ||
                               $0 ~ /^ +Mutex M[0-9]+ (acquired here|previously acquired)/)) top = 1
            # Frames name the sources by their path from the build folder
            # (../../Project/...) or from the root, and the program or
            # library by its file name.
            ours = ($0 ~ "^ +#[0-9]+ .*(" root "|\\.\\.)/(Engine|FileUtils|ObjectsDB|Project|desktop|platform|Settings)/")
            if ($0 ~ /^ +#[0-9]+ /) {
                if (!operations) { if (ours) mine = 1 }
                else if (top && $0 !~ /\(libtsan\.so/) {
                    module = ""
                    if (match($0, /\([^()+]+\+0x[0-9a-f]+\)$/)) module = substr($0, RSTART + 1, index(substr($0, RSTART), "+") - 2)
                    if (ours || module in built) mine = 1
                    top = 0
                }
            }
            if ($0 ~ /^SUMMARY: /) flush()
        }
        END {
            flush()
            printf "  reports in the project'"'"'s code: %d; made inside other libraries: %d\n", project, other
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
    summarize "$reports" "$build" || status=1
done
exit "$status"
