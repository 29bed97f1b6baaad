#!/usr/bin/env bash
# Two runs that start one new CSV log at once, many times over: neither is refused, the header
# is written once, and each run's row is there whole. Then four runs of two stations chain
# their rows in one log, one of them killed.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

start_sim a
a=$PTY
start_sim b
b=$PTY
cd "$work" || exit 1
for round in $(seq 40); do
  log=log$round.csv
  (exec "$cli" -q -p "$a" -d AT89C2051 --log "$log" blank) 2>"a.err" &
  first=$!
  (exec "$cli" -q -p "$b" -d AT89C2051 --log "$log" blank) 2>"b.err" &
  second=$!
  wait "$first" || fail "round $round, the first run: $(cat a.err)"
  wait "$second" || fail "round $round, the second run: $(cat b.err)"
  [ "$(grep -c '^time,' "$log")" = 1 ] && [ "$(grep -c ',ok,' "$log")" = 2 ] &&
    [ "$(wc -l <"$log")" = 3 ] || fail "round $round: the log is $(cat "$log")"
done

# Four runs of two stations append to one chained log at once, started a moment apart, and one
# is killed in the middle: every row names its station's row before it, whichever run wrote
# that, and each chain holds.
start_sim c
c=$PTY
start_sim d
d=$PTY
pids=()
i=0
for board in "$a" "$b" "$c" "$d"; do
  station=s$((i % 2 + 1))
  yes '' | head -n 11 | (exec "$cli" -q -p "$board" -d AT89C2051 --station "$station" --repeat \
    --log chained.csv blank) >/dev/null 2>"run$i.err" &
  pids+=($!)
  i=$((i + 1))
  sleep "0.0$((RANDOM % 10))"
done
for _ in $(seq 300); do [ "$(grep -c ',ok,' chained.csv 2>/dev/null)" -ge 6 ] && break; sleep 0.05; done
kill -9 "${pids[1]}" 2>/dev/null
for pid in "${pids[@]}"; do wait "$pid"; done
expect 0 "the chains of four runs" -- "$cli" report --verify chained.csv
grep -q "every chain holds ([0-9]* rows, 2 stations)" "$work/stdout" || fail "verify: $(cat "$work/stdout")"
[ "$(grep -c ',ok,' chained.csv)" -ge 30 ] || fail "rows: $(grep -c ',ok,' chained.csv)"

[ "$failures" -eq 0 ] && echo "log race checks passed"
exit $((failures > 0))
