#!/usr/bin/env bash
# Checks that a fresh Debian machine gets everything the configure step used:
# every CMake package folder (the cache's *_DIR entries), every pkg-config file and
# every library found by a find module must belong to a Debian package that a
# no-recommends install of scripts/packages.txt brings in.
# Usage: check-packages.sh [build folder]   (default: build/ or $QX_BUILD_DIR)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${QX_BUILD_DIR:-$root/build}}"
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "check-packages: no $cache (configure first)" >&2; exit 2; }

mapfile -t wanted < <(grep -v '^\s*#' "$root/scripts/packages.txt" | awk 'NF{print $1}')
closure="$(mktemp)"
trap 'rm -f "$closure"' EXIT
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${wanted[@]}" 2>/dev/null \
  | grep -v '^ ' | sed -e 's/^<\(.*\)>$/\1/' -e 's/:.*$//' | sort -u > "$closure"

# What the configure used.
used=()
while IFS= read -r dir; do
  for f in "$dir"/*Config.cmake "$dir"/*-config.cmake; do
    [ -f "$f" ] && { used+=("$f"); break; }
  done
done < <(sed -n 's/^[A-Za-z0-9_]*_DIR:PATH=\(\/.*\)$/\1/p' "$cache")
while IFS= read -r args; do
  IFS=';' read -ra words <<<"$args"
  for m in "${words[@]}"; do
    case "$m" in REQUIRED|QUIET|IMPORTED_TARGET|GLOBAL|NO_CMAKE_PATH|NO_CMAKE_ENVIRONMENT_PATH) continue;; esac
    m="${m%%[<>=]*}"
    pc="$(pkg-config --path "$m" 2>/dev/null || true)"
    [ -n "$pc" ] && used+=("$pc")
  done
done < <(sed -n 's/^__pkg_config_arguments_[A-Za-z0-9_]*:INTERNAL=\(.*\)$/\1/p' "$cache")
while IFS= read -r lib; do
  [ -f "$lib" ] && used+=("$lib")
done < <(sed -n 's/^\(JPEG\)_LIBRARY_RELEASE:FILEPATH=\(\/.*\)$/\2/p' "$cache")

missing=0
for f in "${used[@]}"; do
  real="$(readlink -f "$f")"
  owner="$(dpkg -S "$real" 2>/dev/null | head -n1 | cut -d: -f1 || true)"
  [ -z "$owner" ] && owner="$(dpkg -S "$f" 2>/dev/null | head -n1 | cut -d: -f1 || true)"
  if [ -z "$owner" ]; then
    echo "check-packages: $f belongs to no Debian package" >&2
    missing=1
    continue
  fi
  if ! grep -qx "$owner" "$closure"; then
    echo "check-packages: $f comes from $owner, which scripts/packages.txt does not bring in" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] && echo "check-packages: ${#used[@]} files of the configure step, all from listed packages"
exit "$missing"
