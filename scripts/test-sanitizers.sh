#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (leak
# checking on) into build-asan/ (or $QX_ASAN_BUILD_DIR) and runs every test there.
# Any report fails the run. Leaks of the system's libraries are suppressed in
# scripts/sanitizers.supp; the project's own never are.
#
#   bash scripts/test-sanitizers.sh [extra cmake arguments]
# QX_JOBS sets the build and test parallelism (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${QX_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${QX_JOBS:-$(nproc)}"
# float-cast-overflow is not part of "undefined" in GCC: a double from a file or a
# meter that no integer holds is caught only with it.
sanitize="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow"
sanitize="$sanitize -fno-omit-frame-pointer"
# The instrumented programs run several times slower: every test's time limit
# grows with them (QX_TEST_TIMEOUT_SCALE), since a test's own TIMEOUT property
# wins over ctest's --timeout.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DQX_TEST_TIMEOUT_SCALE=5 "$@"
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers.supp:print_suppressions=0"
cd "$build"
# (--timeout only bounds tests without a limit of their own)
ctest --output-on-failure --parallel "$jobs" --timeout 1200
