#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (leak
# checking on) into build-asan/ (or $QX_ASAN_BUILD_DIR) and runs every test there.
# Any report fails the run. Leaks of the system's libraries are suppressed in
# scripts/sanitizers.supp; the project's own never are.
#
#   bash scripts/test-sanitizers.sh [--build-only] [extra cmake arguments]
# --build-only builds the same tree, every object and program, and runs no test: CI
# (.ci/run) does so, so that a change that the sanitizer build does not compile or
# link fails there.
# QX_JOBS sets the build and test parallelism (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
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
[ "$build_only" -eq 1 ] && exit 0

# Every report goes into a file of its own under sanitizer-reports/ (named after the
# program and its process), also a report of a program that a test starts and whose
# output or exit it does not look at: any such file fails the run, and is shown.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
logs="log_path=$reports/report:log_exe_name=1"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:$logs"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:$logs"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers.supp:print_suppressions=0"
cd "$build"
status=0
# (--timeout only bounds tests without a limit of their own)
ctest --output-on-failure --parallel "$jobs" --timeout 1200 || status=$?
shopt -s nullglob
found=("$reports"/report.*)
if [ ${#found[@]} -gt 0 ]; then
  for f in "${found[@]}"; do
    echo "==== ${f#"$build/"}"
    cat "$f"
  done
  echo "test-sanitizers: ${#found[@]} sanitizer report(s) in $reports" >&2
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
