#!/usr/bin/env bash
# Checks the rules of the source layout that the compiler cannot see:
# includes written from the repository root, no core reaching a window through a
# global, nothing but the main block including the service main window, units that
# include each other one way.
#
#   check-layout.sh                 all rules over the repository
#   check-layout.sh --cycles DIR    only the unit include cycles, over the tree DIR
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bad=0
say() { echo "check-layout: $*" >&2; bad=1; }

# Units include each other one way. A unit is X.h with X.cpp in one folder (either
# alone is a unit too); it includes what either file includes, written from the root
# of the tree or from the file's own folder. Every circle of units is named, one per
# knot of units that reach each other.
unit_cycles() {
  local tree="$1"; shift
  ( cd "$tree" || exit 2
    find "${@:-.}" -path tests/layout -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print \
      | sed 's|^\./||' | sort >"$tmp/files"
    tr '\n' '\0' <"$tmp/files" | xargs -0 -r grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
      >"$tmp/includes"
    awk '
      function unit(f) { sub(/\.(h|cpp)$/, "", f); return f }
      function dfs(v,   i, w) {
        index_[v] = low[v] = ++clock; stack[++top] = v; onstack[v] = 1
        for (i = 1; i <= nout[v]; i++) {
          w = out[v, i]
          if (!(w in index_)) { dfs(w); if (low[w] < low[v]) low[v] = low[w] }
          else if (onstack[w] && index_[w] < low[v]) low[v] = index_[w]
        }
        if (low[v] == index_[v]) {
          ++knots; n = 0; members = ""
          do {
            w = stack[top--]; onstack[w] = 0; knot[w] = knots; n++
            members = members " " w
          } while (w != v)
          if (n > 1) { circle(v); print "  these " n " units all reach each other:" members }
        }
      }
      # The shortest way from v back to v inside its knot.
      function circle(v,   q, head, tail, u, i, w, path, seen) {
        head = 1; tail = 0; q[++tail] = v; seen[v] = 1
        while (head <= tail) {
          u = q[head++]
          for (i = 1; i <= nout[u]; i++) {
            w = out[u, i]
            if (knot[w] != knot[v]) continue
            if (w == v) {
              path = v
              while (u != v) { path = u " -> " path; u = from[u] }
              print "units include each other in a circle: " v " -> " path
              return
            }
            if (!(w in seen)) { seen[w] = 1; from[w] = u; q[++tail] = w }
          }
        }
      }
      FNR == NR { file[$0] = 1; next }
      {
        f = $0; sub(/:.*/, "", f)
        inc = $0; sub(/^[^:]*:[^"]*"/, "", inc); sub(/".*/, "", inc)
        dir = f; if (!sub(/\/[^\/]*$/, "", dir)) dir = ""
        if (!(inc in file) && dir != "" && ((dir "/" inc) in file)) inc = dir "/" inc
        if (!(inc in file)) next
        a = unit(f); b = unit(inc)
        if (a == b || ((a, b) in edge)) next
        edge[a, b] = 1; out[a, ++nout[a]] = b
        if (!(a in node)) { node[a] = 1; order[++nodes] = a }
        if (!(b in node)) { node[b] = 1; order[++nodes] = b }
      }
      END { for (i = 1; i <= nodes; i++) if (!(order[i] in index_)) dfs(order[i]) }
    ' "$tmp/files" "$tmp/includes"
  )
}

if [ "${1:-}" = "--cycles" ]; then
  [ -d "${2:-}" ] || { echo "usage: check-layout.sh --cycles DIR" >&2; exit 2; }
  tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
  found="$(unit_cycles "$2")" || exit 2
  [ -z "$found" ] && { echo "check-layout: units include each other one way"; exit 0; }
  sed 's/^/check-layout: /' <<<"$found" >&2
  exit 1
fi

cd "$root"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

product=(common service console emulator)
# Core folders: everything of the product that is not a forms, widgets or program folder.
cores=$(find common service console emulator -type d \
          ! -path '*/forms' ! -path '*/forms/*' ! -path 'console/widgets*' \
          ! -path 'service/shell' ! -path 'console')

# 1. Includes from the root.
while IFS= read -r line; do
  file="${line%%:*}"; inc="$(sed -n 's/.*#include "\([^"]*\)".*/\1/p' <<<"${line#*:}")"
  case "$inc" in
    common/*|service/*|console/*|emulator/*|*.moc|ui_*.h|moc_*.cpp) ;;
    *) say "$file: include \"$inc\" is not written from the repository root" ;;
  esac
done < <(grep -rn --include='*.h' --include='*.cpp' '#include "' "${product[@]}")

# 2. No core reaches a window through a global, includes a forms header or Qt Widgets.
for d in $cores; do
  for f in "$d"/*.h "$d"/*.cpp; do
    [ -f "$f" ] || continue
    grep -Hn 'Form1->\|ConnectForm->\|StartForm->\|UserForm->\|TermForm->\|DopSetForm->' "$f" \
      | while IFS= read -r hit; do echo "check-layout: $hit: a core reaches a window" >&2; done
    grep -q 'Form1->\|ConnectForm->\|StartForm->\|UserForm->\|TermForm->\|DopSetForm->' "$f" && bad=1
    if grep -Eq '#include "[^"]*/forms/|#include "console/widgets/|#include <(QtWidgets/)?Q(Widget|Dialog|MainWindow|MessageBox|Label|PushButton|ComboBox|LineEdit)>' "$f"; then
      say "$f: a core includes a window header"
    fi
  done
done

# 3. Only the main block (and its tests) includes the service main window.
while IFS= read -r f; do
  case "$f" in service/shell/*) ;; *) say "$f includes the service main window's header" ;; esac
done < <(grep -rl --include='*.h' --include='*.cpp' '"service/shell/QX_7M.h"' "${product[@]}" bench 2>/dev/null)

# 4. Units include each other one way, over the whole tree.
while IFS= read -r c; do [ -n "$c" ] && say "$c"; done \
  < <(unit_cycles "$root" common service console emulator tests bench tools)

[ "$bad" -eq 0 ] && echo "check-layout: layout rules hold"
exit "$bad"
