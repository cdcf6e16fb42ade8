#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test.
# Rendering tests run on a virtual X server.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${TEST_COMMAND_PACKAGES[@]}"
build_tests
run_tests
