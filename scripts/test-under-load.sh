#!/usr/bin/env bash
# Builds as the test command does, then runs every test while `stress` keeps
# each processor busy with a loop of its own, so that a test which takes a
# snapshot of what another thread, process or window does, instead of waiting
# for it, fails here before it fails on a busy CI machine.
#   scripts/test-under-load.sh [ctest arguments]   (for example -R sound)
# LOAD_WORKERS sets the number of busy loops (default: one per core).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${TEST_COMMAND_PACKAGES[@]}" stress
build_tests

workers="${LOAD_WORKERS:-$(nproc)}"
stress --cpu "$workers" > /dev/null 2>&1 &
load=$!
# Its workers first: stress does not pass a signal on to them.
# `|| true`: under `set -e` the killed worker's status would become the script's.
trap 'pkill -P "$load" 2>/dev/null || true; kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT
echo "Load: $workers busy processes (stress, pid $load)"
start=$(date +%s)
status=0
run_tests "$@" || status=$?
echo "Tests under load: $(( $(date +%s) - start )) s, exit code $status"
exit "$status"
