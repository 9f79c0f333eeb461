#!/usr/bin/env bash
# Installs what is missing, builds, starts the meter emulator on 127.0.0.1:10001
# and the service program against it (direct TCP link), working in run/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${QX_BUILD_DIR:-$root/build}"
bin="$build/bin"
work="$root/run"
mkdir -p "$work"

# Settings next to the program: direct TCP link to the emulator, search at start-up.
ini="$bin/QX_7M_.INI"
if [ ! -f "$ini" ]; then
  printf '[Connect]\r\nAutoScan=1\r\nAutoSpeed=1\r\nTCP=1\r\nIP=127.0.0.1\r\nIP_Port=10001\r\nIP_Broker=127.0.0.1\r\nPort_Broker=10001\r\nDelAnswer=500\r\nNReq=2\r\n' > "$ini"
fi
# An empty database file is a valid empty archive database.
[ -f "$work/ArchQX.db" ] || : > "$work/ArchQX.db"

"$bin/meter-emulator" --tcp 127.0.0.1:10001 --model qx7m &
emu=$!
trap 'kill $emu 2>/dev/null || true' EXIT
sleep 0.5
cd "$work"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a "$bin/QX_7M_"
else
  "$bin/QX_7M_"
fi
