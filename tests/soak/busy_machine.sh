#!/usr/bin/env bash
# A busy machine must not fail a healthy board: with four CPU-bound processes on the cores,
# erase, program, verify and lock of 8 KiB at the line's own timing, with the default read
# time-out, round after round, through the command line and through the chip commands on the
# system's serial port in-process.
# usage: busy_machine.sh CLI SIM SERIAL_PORT_TESTS [ROUNDS]
set -u
cli=$1
sim=$2
port_tests=$3
rounds=${4:-10}
source "$(dirname "$0")/../e2e/lib.sh"

hogs=()
stop_hogs() { [ ${#hogs[@]} -gt 0 ] && kill "${hogs[@]}" 2>/dev/null; }
cleanup_hooks+=(stop_hogs)
for _ in 1 2 3 4; do
  bash -c 'while :; do :; done' &
  hogs+=($!)
done

start_sim busy --line-timing --memory "$work/busy.flash"
good=0
for round in $(seq "$rounds"); do
  head -c 8192 /dev/urandom >"$work/8k.bin"
  if "$real_cli" -p "$PTY" -d AT89C52 -e -l 1 program "$work/8k.bin" >/dev/null 2>"$work/err"; then
    good=$((good + 1))
  else
    fail "command line, round $round: $(tr '\n' '|' <"$work/err")"
  fi
done
echo "busy machine, command line: $good of $rounds rounds good"
VANTORELLE_SOAK_ROUNDS=$rounds "$port_tests" --gtest_also_run_disabled_tests \
  --gtest_filter='*BusyMachine*' || fail "serial port: rounds failed"

[ "$failures" -eq 0 ] && echo "busy machine: every round good"
exit $((failures > 0))
