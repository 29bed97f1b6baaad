#!/usr/bin/env bash
# Two runs that start one new CSV log at once, many times over: neither is refused, the header
# is written once, and each run's row is there whole.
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

[ "$failures" -eq 0 ] && echo "log race checks passed"
exit $((failures > 0))
