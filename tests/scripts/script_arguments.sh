#!/usr/bin/env bash
# The scripts that build check their arguments before anything is installed or built: a wrong one
# ends with exit code 2 and a line that names it, good ones go on to the build. cmake, ninja, make,
# apt-get and valgrind are stand-ins here that only note that they were started, so no case
# builds or installs anything.
# Usage: script_arguments.sh ROOT
set -uo pipefail
root="$1"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
for tool in cmake ninja make apt-get valgrind clang++-14; do
    printf '#!/bin/sh\necho "started: %s" >&2\nexit 97\n' "$tool" >"$stubs/$tool"
    chmod +x "$stubs/$tool"
done
failed=0

# refused SCRIPT ARGUMENTS EXPECTED: the run ends with 2, says EXPECTED and starts nothing.
refused() {
    local script="$1" args="$2" expected="$3" out status
    out=$(cd "$stubs" && PATH="$stubs:$PATH" CI=true bash "$root/scripts/$script" $args 2>&1 </dev/null)
    status=$?
    if [[ $status != 2 || "$out" != *"$expected"* || "$out" == *"started: "* ]]; then
        echo "FAILED: scripts/$script $args: exit $status, expected 2 and \"$expected\"; it printed:"
        echo "$out" | sed 's/^/    /'
        failed=1
    fi
}

# accepted SCRIPT ARGUMENTS: the arguments pass, and the script goes on to install or build.
accepted() {
    local script="$1" args="$2" out status
    out=$(cd "$stubs" && PATH="$stubs:$PATH" CI=true bash "$root/scripts/$script" $args 2>&1 </dev/null)
    status=$?
    if [[ "$out" != *"started: "* ]]; then
        echo "FAILED: scripts/$script $args: refused (exit $status) before any build; it printed:"
        echo "$out" | sed 's/^/    /'
        failed=1
    fi
}

refused bench "-n abc" "scripts/bench: -n takes a whole number from 1 to 999999999, not 'abc'"
refused bench "-n 0" "-n takes a whole number"
refused bench "-n -3" "-n takes a whole number"
refused bench "-n" "scripts/bench: -n needs a value"
refused bench "-x" "scripts/bench: there is no option -x"
refused bench "runs" "scripts/bench: unexpected argument 'runs'"
refused bench "-n 3 extra" "usage: scripts/bench [-n RUNS]"
refused dpbench "-n abc" "scripts/dpbench: -n takes a whole number from 1 to 999999999, not 'abc'"
refused dpbench "-c 1e3" "scripts/dpbench: -c takes a whole number"
refused dpbench "-n 10000000000" "-n takes a whole number"
refused dpbench "-q" "usage: scripts/dpbench [-n FRAMES] [-c CALLGRIND_FRAMES]"
refused fuzz "nosuch" "scripts/fuzz: there is no fuzz target 'nosuch'"
refused fuzz "block_decoder nosuch" "there is no fuzz target 'nosuch'"
refused fuzz "-t abc block_decoder" "scripts/fuzz: -t takes a whole number"
refused fuzz "-j 0" "scripts/fuzz: -j takes a whole number"
accepted bench "-n 2"
accepted dpbench "-n 500 -c 100"
accepted fuzz "-t 5 -j 2 block_decoder bringup_answers"
exit $failed
