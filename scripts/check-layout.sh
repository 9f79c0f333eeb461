#!/usr/bin/env bash
# Checks the rules of the source layout that the compiler cannot see:
# includes written from the repository root, no core reaching a window through a
# global, nothing but the main block including the service main window.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bad=0
say() { echo "check-layout: $*" >&2; bad=1; }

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

[ "$bad" -eq 0 ] && echo "check-layout: layout rules hold"
exit "$bad"
