#!/usr/bin/env bash
# Checks that a fresh Debian machine gets everything the configure step used:
# every CMake package folder (the cache's *_DIR entries), every pkg-config file,
# every library found by a find module that the build links (the cache's *_LIBRARY*
# entries: JPEG, SQLite3, OpenGL, ...) and every header folder a find module found
# (*_INCLUDE_DIR) must belong to a Debian package that a no-recommends install of
# scripts/packages.txt brings in. A library found but linked by nothing is named and
# not required (a fresh machine does not find it, and the build does not miss it).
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
unlinked=()
while IFS= read -r lib; do
  [ -f "$lib" ] || continue
  if grep -rqsF --include='*.ninja' --include=link.txt -e "$lib" "$build"; then
    used+=("$lib")
  else
    unlinked+=("$lib")
  fi
done < <(sed -n 's/^[A-Za-z0-9_]*_LIBRARY[A-Za-z0-9_]*:FILEPATH=\(\/.*\)$/\1/p' "$cache" | sort -u)
while IFS= read -r dir; do
  [ -d "$dir" ] && used+=("$dir")
done < <(sed -n 's/^[A-Za-z0-9_]*_INCLUDE_DIR:PATH=\(\/.*\)$/\1/p' "$cache" | sort -u)
[ "${#unlinked[@]}" -eq 0 ] || echo "check-packages: found but linked by nothing, not required: ${unlinked[*]}"

# The packages that put a path there (a library's .so link comes with its -dev
# package, a folder may be shared by many), else those of the file it leads to.
owners() {
  local found
  found="$(dpkg -S "$1" 2>/dev/null | grep -v '^diversion by ' | head -n1 || true)"
  [ -n "$found" ] || found="$(dpkg -S "$(readlink -f "$1")" 2>/dev/null | grep -v '^diversion by ' | head -n1 || true)"
  [ -n "$found" ] && printf '%s\n' "${found%%: /*}" | tr ',' '\n' | sed -e 's/^ *//' -e 's/:.*$//'
  return 0
}

missing=0
for f in "${used[@]}"; do
  mapfile -t from < <(owners "$f")
  if [ "${#from[@]}" -eq 0 ]; then
    echo "check-packages: $f belongs to no Debian package" >&2
    missing=1
    continue
  fi
  if ! grep -qxFf "$closure" <(printf '%s\n' "${from[@]}"); then
    echo "check-packages: $f comes from ${from[*]}, which scripts/packages.txt does not bring in" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] && echo "check-packages: ${#used[@]} files and folders of the configure step, all from listed packages"
exit "$missing"
