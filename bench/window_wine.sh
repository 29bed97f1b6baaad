#!/usr/bin/env bash
# The window under Wine against the window on Linux: the same 8 KiB read of an AT89C52 (Ctrl+R)
# at the line's own timing, through COM1 to the board emulator under Wine and through the
# pseudo-terminal on Linux, by the window tests' line case. Prints both times and their ratio.
# usage: bench/window_wine.sh [BUILD_DIR] [WINDOWS_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
wbuild=${2:-$root/build-windows}
sim=$build/src/app/vantorelle-board-sim
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
trap 'kill $(cat "$work"/*.pid 2>/dev/null) "${xvfb:-}" 2>/dev/null; /usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
head -c 65536 /dev/urandom >"$work/flash.bin"
start_sim() {
  # A new file each time: the emulator truncates the old one only once it runs, and a check
  # before that would read the last emulator's line, or an empty one.
  rm -f "$work/pty"
  "$sim" --memory "$work/flash.bin" --line-timing >"$work/pty" 2>/dev/null </dev/null &
  echo $! >"$work/sim.pid"
  until [ -s "$work/pty" ]; do sleep 0.02; done
  head -n 1 "$work/pty"
}
best_ms() {  # the best of three reads, in ms, from the test's own line
  local b=999999 ms
  for _ in 1 2 3; do
    ms=$("$@" 2>/dev/null | tr -d '\r' | sed -n 's/^window read of 8192 bytes: \([0-9]*\) ms$/\1/p')
    [ -n "$ms" ] && [ "$ms" -lt "$b" ] && b=$ms
  done
  echo "$b"
}
pty=$(start_sim)
linux=$(VANTORELLE_TEST_PORT=$pty VANTORELLE_TEST_FLASH=$work/flash.bin QT_QPA_PLATFORM=offscreen \
  best_ms "$build/tests/window_tests" --gtest_filter='WindowOnALine.*')
kill "$(cat "$work/sim.pid")"
display=:$((200 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
"$wine" wineboot --init >/dev/null 2>&1
pty=$(start_sim)
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com1"
windows=$(VANTORELLE_TEST_PORT=COM1 VANTORELLE_TEST_FLASH=$("$wine" winepath -w "$work/flash.bin" | tr -d '\r') \
  best_ms "$wine" "$wbuild/tests/window_tests.exe" --gtest_filter='WindowOnALine.*')
echo "window read of 8 KiB at line timing: Linux $linux ms, Windows under Wine $windows ms," \
  "ratio $(echo "scale=2; $windows / $linux" | bc)"
