#!/usr/bin/env bash
# Configures and builds into build/ (or $QX_BUILD_DIR): everything, or only the
# targets named with --target (for example "programs": the programs without the
# tests and benchmarks). Further arguments go to the configure step.
#   build.sh [--target NAME]... [cmake arguments]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QX_BUILD_DIR:-$root/build}"
targets=()
while [ $# -ge 2 ] && [ "$1" = "--target" ]; do
  targets+=(--target "$2")
  shift 2
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON "$@"
cmake --build "$build" --parallel "$(nproc)" ${targets[@]+"${targets[@]}"}
