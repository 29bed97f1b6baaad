#!/usr/bin/env bash
# What a stop leaves of the chip, told truly at every step of program -e -l 1: the run is held
# at one exchange (a proxy keeps the board's answers back), stopped there with SIGINT, then let
# go. The line on standard error and the log's cause say the same, and the chip holds what
# they say.
# usage: stop_moments.sh CLI SIM
set -u
cli=$1
sim=$2
here=$(dirname "$0")
source "$here/lib.sh"

head -c 2048 /dev/urandom >"$work/image.bin"
# trigger (the text after which the answers are held), its count (each connection opens with
# two "Vers": the lock's is the 9th), the line, the log's cause and what the chip then holds
# (old: what it held before, erased, image, part: some of the image on an erased chip).
cases=(
  'Rsig\n|1|interrupted: nothing was written|stopped-nothing-written|old'
  'Erase\n|1|interrupted after the erase: the chip is erased and nothing was programmed|stopped-after-erase|erased'
  'Prog0000\n|1|interrupted: the chip is only partly written; erase it and program it again|stopped-partly-written|part'
  'Read0000\n|1|interrupted during the verify: the chip is programmed, every byte acknowledged, but not verified; verify it with verify @IMAGE@, then set its lock bits with lock -l 1|stopped-not-verified|image'
  'Vers\n|9|interrupted before the lock bits: the chip is programmed and verified, but its lock bits are not set; set them with lock -l 1|stopped-before-lock|image'
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r trigger count line cause holds <<<"$row"
  line=${line//@IMAGE@/$work/image.bin}
  n=$((n + 1))
  dir=$work/case$n
  mkdir "$dir"
  head -c 2048 /dev/urandom >"$dir/old.bin"
  start_sim "board$n" --line-timing --memory "$dir/old.bin"
  board=$PTY
  python3 "$here/pty_proxy.py" "$board" hold "$trigger" "$dir" "$count" >"$dir/proxy.out" 2>&1 &
  proxy=$!
  sims+=($proxy)
  for _ in $(seq 100); do
    port=$(head -n 1 "$dir/proxy.out" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  # A long read time-out: the held answer is waited for, not given up on.
  "$cli" -p "$port" -d AT89C2051 -e -l 1 --timeout 60000 --log "$dir/log.csv" \
    program "$work/image.bin" >"$dir/stdout" 2>"$dir/stderr" &
  run=$!
  for _ in $(seq 400); do
    [ -e "$dir/held" ] && break
    sleep 0.05
  done
  [ -e "$dir/held" ] || fail "$trigger: the run never sent it"
  kill -INT "$run"
  # The signal is the program's before the board's answer is: it was sent first.
  touch "$dir/release"
  for _ in $(seq 600); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$run" 2>/dev/null && { fail "$trigger: the stop did not end the run"; kill -KILL "$run"; }
  wait "$run"
  rc=$?
  kill "$proxy" 2>/dev/null
  wait "$proxy" 2>/dev/null
  [ "$rc" -eq 130 ] || fail "$trigger: exit $rc, not 130: $(tr '\n' '|' <"$dir/stderr")"
  grep -qxF "vantorelle-cli: $line" "$dir/stderr" || fail "$trigger: the stop said: $(tr '\n' '|' <"$dir/stderr")"
  logged=$(tail -n 1 "$dir/log.csv" | cut -d, -f9)
  [ "$logged" = "$cause" ] || fail "$trigger: the log's cause is '$logged', not $cause"
  # What the chip holds, read on the board's own line.
  "$cli" -p "$board" -d AT89C2051 read "$dir/after.bin" >/dev/null 2>"$dir/read.err" ||
    { fail "$trigger: the board did not answer after the stop: $(cat "$dir/read.err")"; continue; }
  case $holds in
    old) cmp -s "$dir/after.bin" "$dir/old.bin" || fail "$trigger: the chip changed" ;;
    erased) cmp -s "$dir/after.bin" <(head -c 2048 /dev/zero | tr '\0' '\377') ||
      fail "$trigger: the chip is not erased" ;;
    image) cmp -s "$dir/after.bin" "$work/image.bin" || fail "$trigger: the chip does not hold the image" ;;
    part) cmp -s "$dir/after.bin" "$work/image.bin" && fail "$trigger: the chip holds all of the image" ;;
  esac
done
[ "$failures" -eq 0 ] && echo "stop moments: every stop told truly"
exit $((failures > 0))
