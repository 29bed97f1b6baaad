#!/usr/bin/env bash
# A station on a server tuned with synchronous_commit = off, which crashes again and again while
# the station works (an immediate stop: what the server had not flushed is gone), or cuts the
# station's connection while both its boards hold a number (both journal at once). After every
# crash the station stops, keeps what it could not write in its journal, and starts again once
# the server is back. In the end no number is on two good chips, and every good chip the station
# reported has its row and its number used.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"
pg_settings="-c synchronous_commit=off -c wal_writer_delay=10000"
source "$(dirname "$0")/../e2e/pg.sh"

expect 0 "db setup" -- "$cli" --db "$(db owner)" db setup
sql owner "CREATE ROLE s1 LOGIN" >/dev/null
expect 0 "station s1" -- "$cli" --db "$(db owner)" db station add s1 s1 2
export XDG_STATE_HOME=$work/state
cd "$work" || exit 1
head -c 64 /dev/urandom >fw.bin
"$cli" -d AT89C2051 -e --serial 0x20,4 --serial-start 100 --series C job new fw.bin job.json \
  2>/dev/null || fail "job new"
expect 0 "db series add" -- "$cli" --db "$(db owner)" db series add job.json
start_sim a
a=$PTY
start_sim b
b=$PTY

rounds=12
for round in $(seq "$rounds"); do
  yes '' | head -n 40 | (exec "$cli" --db "$(db s1)" --station s1 --json --repeat -p "$a" -p "$b" \
    run job.json) >"round$round.json" 2>"round$round.err" &
  station=$!
  if [ $((round % 2)) -eq 0 ]; then
    # A crash after a few chips, at a moment of its own each round.
    want=$((1 + RANDOM % 6))
    for _ in $(seq 400); do
      [ "$(wc -l <"round$round.json")" -ge "$want" ] && break
      kill -0 "$station" 2>/dev/null || break
      sleep 0.02
    done
    sleep "0.0$((RANDOM % 10))"
    crash_pg
  else
    # The station's connection cut while both boards hold a number: both settle into the
    # journal at once.
    for _ in $(seq 400); do
      [ "$(sql owner "SELECT count(*) FROM vantorelle_allocation WHERE state = 'reserved'")" -ge 2 ] && break
      sleep 0.02
    done
    sql owner "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 's1'" >/dev/null
  fi
  wait "$station"
  rc=$?
  [ "$rc" -eq 1 ] || [ "$rc" -eq 0 ] || fail "round $round: exit $rc: $(cat "round$round.err")"
  grep -q "could not be written either" "round$round.err" && fail "round $round: $(cat "round$round.err")"
  [ $((round % 2)) -eq 0 ] && start_pg
done
# A last run writes the journal to the database before anything else.
expect 0 "the station after the last crash" -- "$cli" --db "$(db s1)" --station s1 -p "$a" run job.json

sql owner "SELECT serial FROM vantorelle_log WHERE result = 'ok'" >logged.txt
sql owner "SELECT value FROM vantorelle_allocation WHERE state = 'used'" >used.txt
python3 - "$rounds" <<'PY' || fail "the good chips and the database disagree"
import json, sys
good, problems = {}, []
for r in range(1, int(sys.argv[1]) + 1):
    for line in open(f"round{r}.json"):
        chip = json.loads(line)
        if chip["ok"]:
            if chip["serial"] in good:
                problems.append(f"{chip['serial']} on two good chips (rounds {good[chip['serial']]} and {r})")
            good[chip["serial"]] = r
logged = [int(l) for l in open("logged.txt") if l.strip()]
used = {int(l) for l in open("used.txt") if l.strip()}
for n, r in good.items():
    if n not in logged:
        problems.append(f"the good chip {n} of round {r} has no row")
    if n not in used:
        problems.append(f"the good chip {n} of round {r}: its number is not used")
print(f"{len(good)} good chips over the crashes")
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
[ -z "$(sql owner "SELECT serial FROM vantorelle_log WHERE result = 'ok' GROUP BY serial HAVING count(*) > 1")" ] ||
  fail "a number in two good chips' rows"

[ "$failures" -eq 0 ] && echo "station crash rounds passed"
exit $((failures > 0))
