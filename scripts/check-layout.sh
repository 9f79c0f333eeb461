#!/usr/bin/env bash
# Checks the rules of the source layout that the compiler cannot see:
# includes written from the repository root, no core reaching a window through a
# global or a window header, nothing but the main block including the service main
# window, units that include each other one way.
#
#   check-layout.sh                 all rules over the repository
#   check-layout.sh DIR             all rules over the tree DIR, laid out as the repository
#   check-layout.sh --cycles DIR    only the unit include cycles, over the tree DIR
#
# One pass: the files are listed once and read by one awk program, whatever their
# number (a process per file or per include line costs minutes on a loaded machine).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() { echo "usage: check-layout.sh [DIR | --cycles DIR]" >&2; exit 2; }

mode=all
tree="$root"
case "${1:-}" in
  --cycles) mode=cycles; tree="${2:-}" ;;
  "") ;;
  -*) usage ;;
  *) tree="$1" ;;
esac
[ -d "$tree" ] || usage
cd "$tree" || exit 2

# The product's folders (rules 1 and 2), the folders that may not include the main
# window's header (rule 3), and the folders whose units include each other one way
# (rule 4); the cycle check alone takes the whole tree.
product="common service console emulator"
if [ "$mode" = cycles ]; then
  folders=.
else
  folders=""
  for d in $product tests bench tools; do [ -d "$d" ] && folders="$folders $d"; done
fi

list="$(mktemp)"; trap 'rm -f "$list"' EXIT
if [ -n "$folders" ]; then
  # shellcheck disable=SC2086 # the folders are words of their own
  find $folders -path tests/layout -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print \
    | sed 's|^\./||' | LC_ALL=C sort >"$list"
fi

found="$(LC_ALL=C awk -v mode="$mode" -v product="$product" '
  function fail(msg) { findings[++nfind] = "check-layout: " msg }
  function top(f) { sub(/\/.*/, "", f); return f }
  function dirof(f) { if (!sub(/\/[^\/]*$/, "", f)) f = ""; return f }
  function unit(f) { sub(/\.(h|cpp)$/, "", f); return f }
  # A core folder: a folder of the product that is not a forms, widgets or program folder.
  function core(d) {
    if (!(top(d) in isproduct)) return 0
    if (d ~ /\/forms$/ || d ~ /\/forms\// || d ~ /^console\/widgets/) return 0
    return d != "service/shell" && d != "console"
  }
  # The name in the last #include "..." of a line that has its closing quote.
  function lastInclude(s,   key, at, rest, name) {
    key = "#include \""; name = ""
    while ((at = index(s, key)) > 0) {
      rest = substr(s, at + length(key))
      if (index(rest, "\"") > 0) name = substr(rest, 1, index(rest, "\"") - 1)
      s = rest
    }
    return name
  }
  function addEdge(a, b) {
    if (a == b || ((a, b) in edge)) return
    edge[a, b] = 1; out[a, ++nout[a]] = b
    if (!(a in node)) { node[a] = 1; order[++nodes] = a }
    if (!(b in node)) { node[b] = 1; order[++nodes] = b }
  }
  # Tarjan: every knot of units that reach each other, with its shortest circle.
  function dfs(v,   i, w, n, members) {
    index_[v] = low[v] = ++clock; stack[++sp] = v; onstack[v] = 1
    for (i = 1; i <= nout[v]; i++) {
      w = out[v, i]
      if (!(w in index_)) { dfs(w); if (low[w] < low[v]) low[v] = low[w] }
      else if (onstack[w] && index_[w] < low[v]) low[v] = index_[w]
    }
    if (low[v] == index_[v]) {
      ++knots; n = 0; members = ""
      do {
        w = stack[sp--]; onstack[w] = 0; knot[w] = knots; n++
        members = members " " w
      } while (w != v)
      if (n > 1) { circle(v); fail("  these " n " units all reach each other:" members) }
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
          fail("units include each other in a circle: " v " -> " path)
          return
        }
        if (!(w in seen)) { seen[w] = 1; from[w] = u; q[++tail] = w }
      }
    }
  }
  BEGIN {
    np = split(product, p, " "); for (i = 1; i <= np; i++) isproduct[p[i]] = 1
    listfile = ARGV[1]; ARGV[1] = ""
    while ((getline f < listfile) > 0) { files[++nfiles] = f; file[f] = 1 }
    close(listfile)
    windowGlobal = "Form1->|ConnectForm->|StartForm->|UserForm->|TermForm->|DopSetForm->"
    windowHeader = "#include \"[^\"]*/forms/|#include \"console/widgets/|" \
                   "#include <(QtWidgets/)?Q(Widget|Dialog|MainWindow|MessageBox|Label|PushButton|ComboBox|LineEdit)>"
    for (k = 1; k <= nfiles; k++) {
      f = files[k]; d = dirof(f); t = top(f)
      inproduct = mode == "all" && (t in isproduct)
      # (rule 3 looks at the benchmarks too)
      mainscan = inproduct || (mode == "all" && t == "bench")
      iscore = inproduct && core(d)
      shellheader = 0; windowheader = 0; lineno = 0
      while ((got = (getline s < f)) > 0) {
        lineno++
        # 1. Includes from the root.
        if (inproduct && index(s, "#include \"") > 0) {
          inc = lastInclude(s)
          if (inc !~ /^(common|service|console|emulator)\// && inc !~ /\.moc$/ && inc !~ /^ui_[^\/]*\.h$/ &&
              inc !~ /^moc_[^\/]*\.cpp$/)
            fail(f ": include \"" inc "\" is not written from the repository root")
        }
        # 2. No core reaches a window through a global, includes a forms header or Qt Widgets.
        if (iscore) {
          if (s ~ windowGlobal) fail(f ":" lineno ":" s ": a core reaches a window")
          if (s ~ windowHeader) windowheader = 1
        }
        # 3. The service main window header.
        if (mainscan && index(s, "\"service/shell/QX_7M.h\"") > 0) shellheader = 1
        # 4. The unit includes: written from the root of the tree or from the
        # folder of the file.
        if (s ~ /^[ \t]*#[ \t]*include[ \t]*"/) {
          inc = s; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
          if (!(inc in file) && d != "" && ((d "/" inc) in file)) inc = d "/" inc
          if (inc in file) addEdge(unit(f), unit(inc))
        }
      }
      if (got < 0) { print "check-layout: " f " cannot be read"; exit 2 }
      close(f)
      if (windowheader) fail(f ": a core includes a window header")
      if (shellheader && f !~ /^service\/shell\//) fail(f " includes the service main window\047s header")
    }
    for (i = 1; i <= nodes; i++) if (!(order[i] in index_)) dfs(order[i])
    for (i = 1; i <= nfind; i++) print findings[i]
  }
' "$list")" || { echo "${found:-check-layout: the files could not be read}" >&2; exit 2; }

if [ -n "$found" ]; then
  echo "$found" >&2
  exit 1
fi
if [ "$mode" = cycles ]; then
  echo "check-layout: units include each other one way"
else
  echo "check-layout: layout rules hold"
fi
exit 0
