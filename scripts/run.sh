#!/usr/bin/env bash
# Installs what is missing, builds the programs (no tests, no benchmarks), starts the
# bundled meter emulator (a QX-7M, number 12345678) and one program against it,
# working in run/:
#   run.sh             the service program QX_7M_: direct TCP link to 127.0.0.1:10001,
#                      the meter searched for at start-up
#   run.sh --console   the console Korvex: its QX-7M panel on a TCP link to
#                      127.0.0.1:10003 (the "-l:" command line)
# The two use ports of their own, so both can run at once.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program=service
case "${1:-}" in
  "") ;;
  --console) program=console ;;
  *) echo "usage: run.sh [--console]" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target programs
build="${QX_BUILD_DIR:-$root/build}"
bin="$build/bin"
work="$root/run"
mkdir -p "$work"

if [ "$program" = service ]; then
  port=10001
  # Settings next to the program: direct TCP link to the emulator, search at start-up.
  ini="$bin/QX_7M_.INI"
  if [ ! -f "$ini" ]; then
    printf '[Connect]\r\nAutoScan=1\r\nAutoSpeed=1\r\nTCP=1\r\nIP=127.0.0.1\r\nIP_Port=10001\r\nIP_Broker=127.0.0.1\r\nPort_Broker=10001\r\nDelAnswer=500\r\nNReq=2\r\n' > "$ini"
  fi
  # An empty database file is a valid empty archive database.
  [ -f "$work/ArchQX.db" ] || : > "$work/ArchQX.db"
  start=("$bin/QX_7M_")
else
  port=10003
  # model 9 (QX-7M), meter 12345678, TCP to the emulator, answer time-out 1500 ms
  start=("$bin/Korvex" "-l:t9/12345678:E:$port::15:127.0.0.1")
fi

"$bin/meter-emulator" --tcp "127.0.0.1:$port" --model qx7m &
emu=$!
trap 'kill $emu 2>/dev/null || true' EXIT
sleep 0.5
if ! kill -0 "$emu" 2>/dev/null; then
  echo "run.sh: the meter emulator did not start on 127.0.0.1:$port (is the port taken?)" >&2
  exit 1
fi
cd "$work"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a "${start[@]}"
else
  "${start[@]}"
fi
