#!/usr/bin/env bash
# What the line's database adds to a chip's cycle against the serial file and the CSV log: four
# stations at once, each chip's number taken and settled and its log row written (goal: at most
# 5 ms more a chip). Google Benchmark's time is real time per chip of one station.
# usage: bench/line_db.sh CLI SIM BENCH
set -u
cli=$1
sim=$2
bench=$3
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/pg.sh"
"$cli" --db "$(db owner)" db setup 2>/dev/null || exit 1
for s in s0 s1 s2 s3; do
  sql owner "CREATE ROLE $s LOGIN" >/dev/null
  "$cli" --db "$(db owner)" db station add "$s" "$s" 2>/dev/null || exit 1
done
"$cli" --db "$(db owner)" --series bench --serial 0,8 db series add 2>/dev/null || exit 1
"$bench" "host=$pgroot port=$port dbname=postgres" "$work" --benchmark_min_time=1 2>/dev/null |
  grep -E "^(FileAndCsv|Database)"
