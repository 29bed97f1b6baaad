#!/usr/bin/env bash
# Every fault of the board emulator against every chip command, through vantorelle-cli: the
# exit status, no output file after a failure, and an end within a loose bound (against hangs).
set -u
cli=$1
sim=$2
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
bound=30  # seconds; a hang would take far longer, a dead board used to take 100 s

head -c 2048 /dev/zero | tr '\0' '\377' >"$work/image.bin"
commands=(read program verify blank erase id lock version)
# One row per fault: the read time-out in ms, then the expected exit status of each command, in
# the order above. The board is another process, which a loaded machine may not schedule within
# 50 ms: the time-out is generous wherever the board answers, and short where it goes silent
# (each read of a silent board costs a whole time-out; such a run fails whatever it is).
matrix=(
  "none                 2000 0 0 0 0 0 0 0 0"
  "silent                 50 1 1 1 1 1 1 1 1"
  "bad-check            2000 1 1 1 1 1 1 1 0"
  "not-ready            2000 1 1 1 1 1 1 1 1"
  "refuse-byte=16       2000 0 1 0 0 0 0 0 0"
  "erase-fail           2000 0 0 0 0 1 0 0 0"
  "late-verdict=3000    2000 0 0 0 0 1 0 0 0"
  "stop-after=100        300 1 1 1 1 0 0 0 0"
  "garbage              2000 1 1 1 1 1 1 1 1"
)

for row in "${matrix[@]}"; do
  read -r -a fields <<<"$row"
  fault=${fields[0]}
  timeout_ms=${fields[1]}
  expected=("${fields[@]:2}")
  for i in "${!commands[@]}"; do
    command=${commands[$i]}
    # A fresh board for every run: a stopped stream stays stopped.
    options=()
    [ "$fault" != none ] && options=(--fault "$fault")
    "$sim" "${options[@]}" >"$work/sim.out" 2>&1 &
    sim_pid=$!
    pty=
    for _ in $(seq 100); do
      pty=$(head -n 1 "$work/sim.out" 2>/dev/null)
      [ -n "$pty" ] && break
      sleep 0.05
    done
    args=()
    case $command in
      read) args=("$work/out.bin") ;;
      program | verify) args=("$work/image.bin") ;;
      lock) args=() ;;
    esac
    lock=()
    [ "$command" = lock ] && lock=(-l 1)
    rm -f "$work/out.bin"
    start=$(date +%s)
    timeout $((bound * 2)) "$cli" --timeout "$timeout_ms" -p "$pty" -d AT89C2051 "${lock[@]}" "$command" "${args[@]}" \
      >"$work/stdout" 2>"$work/stderr"
    rc=$?
    took=$(($(date +%s) - start))
    want=${expected[$i]}
    [ "$rc" -eq "$want" ] ||
      fail "$fault / $command: exit $rc, expected $want; $(tr '\n' '|' <"$work/stderr")"
    [ "$took" -le "$bound" ] || fail "$fault / $command: took $took s"
    if [ "$rc" -ne 0 ] && [ -e "$work/out.bin" ]; then fail "$fault / $command: left out.bin"; fi
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=
  done
done

[ "$failures" -eq 0 ] && echo "fault matrix passed"
exit $((failures > 0))
