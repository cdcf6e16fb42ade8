#!/usr/bin/env bash
# Every program the tests run comes from a package the test command installs.
# Fails, naming the program, when:
# - tests/support/TestPrograms.txt lists a package that the test command does
#   not install and that is not part of every Debian system (Essential);
# - a listed program is not the file of the package named for it;
# - a test source names a program that the list lacks, or starts a program
#   any other way than through tests/support.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# The package lists of the test command.
source "$ROOT/scripts/common.sh"
set +e
LIST="$ROOT/tests/support/TestPrograms.txt"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

declare -A installed_by_test_command=()
for package in "${TEST_COMMAND_PACKAGES[@]}"; do installed_by_test_command[$package]=1; done

declare -A listed=() file_of=()
while read -r program package _; do
    case "$program" in '' | '#'*) continue ;; esac
    listed[$program]=$package
    if [ -z "${installed_by_test_command[$package]:-}" ] &&
        [ "$(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null)" != yes ]; then
        fail "$program: its package $package is not installed by the test command (scripts/common.sh)"
        continue
    fi
    file="$(command -v "$program")"
    if [ -z "$file" ]; then
        fail "$program: not installed (package $package)"
        continue
    fi
    file_of[$program]=$file
done < "$LIST"

# Which package owns each file, asked once for all: with a merged /usr the
# same file is known by its /bin or its /usr/bin name.
declare -A owner_of=()
paths=()
for file in "${file_of[@]}"; do
    paths+=("$file")
    case "$file" in /usr/*) paths+=("${file#/usr}") ;; *) paths+=("/usr$file") ;; esac
done
while IFS= read -r line; do
    owner_of[${line#*: }]=${line%%:*}
done < <(dpkg -S "${paths[@]}" 2>/dev/null)
for program in "${!file_of[@]}"; do
    file=${file_of[$program]}
    owner=${owner_of[$file]:-}
    [ -n "$owner" ] || case "$file" in /usr/*) owner=${owner_of[${file#/usr}]:-} ;; *) owner=${owner_of[/usr$file]:-} ;; esac
    [ "$owner" = "${listed[$program]}" ] ||
        fail "$program: $file belongs to '${owner:-no package}', not to ${listed[$program]}"
done

cd "$ROOT"
# Bare program names as the first word of a command line the tests run (or
# of a list named as one).
while IFS= read -r hit; do
    program="$(sed -E 's/.*\{"([^"]+)".*/\1/' <<< "${hit#*:*:}")"
    [ -n "${listed[$program]:-}" ] || fail "${hit%%:*}: runs $program, which tests/support/TestPrograms.txt does not list"
done < <(grep -rnoE '((RunProgram|RunProgramOutput|StartProgram)\(\s*|\b(command|arguments|args)\s*=?\s*)\{"[^"/]+"' tests \
    --include='*.cpp' --include='*.h')
# Programs started any other way would pass these checks by.
while IFS= read -r hit; do
    fail "$hit: start programs through tests/support (RunProgram, RunProgramOutput, StartProgram)"
done < <(grep -rnE '\b(posix_spawnp?|popen|execlp?|execvp?e?)\s*\(|std::system\s*\(' tests --include='*.cpp' --include='*.h')

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) with the programs the tests run"
    exit 1
fi
echo "${#listed[@]} programs, each installed by the test command"
