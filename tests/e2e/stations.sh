#!/usr/bin/env bash
# A line of stations on a real PostgreSQL server, started here in a folder of its own: the
# schema and its roles, a station's role that cannot change history, a password refused on the
# command line, a database that cannot be reached; then three stations with two boards each
# program about 200 chips of one series while one station is killed and another loses its
# connection, and afterwards no number sits in two chips, none is left reserved, and every
# attempted chip has its row.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

source "$(dirname "$0")/../e2e/pg.sh"

# --- The schema, its roles, and what a station may not do. ---
expect 2 "a password on the command line" -- "$cli" --db "$(db owner) password=secret" db setup
expect 1 "a station before the schema" -- "$cli" --db "$(db owner)x" --station s1 -d AT89C2051 blank
grep -q "cannot use the line's database" "$work/stderr" || fail "unreachable: $(cat "$work/stderr")"
expect 0 "db setup" -- "$cli" --db "$(db owner)" db setup
expect 0 "db setup again" -- "$cli" --db "$(db owner)" db setup
sql owner "CREATE ROLE s1 LOGIN; CREATE ROLE s2 LOGIN; CREATE ROLE s3 LOGIN;"
for s in s1 s2 s3; do
  expect 0 "db station add $s" -- "$cli" --db "$(db owner)" db station add "$s" "$s" 2
done
for statement in "UPDATE vantorelle_log SET result = 'ok'" "DELETE FROM vantorelle_allocation" \
  "UPDATE vantorelle_series SET next_value = 1" "INSERT INTO vantorelle_log (attempt) VALUES ('x')" \
  "TRUNCATE vantorelle_log"; do
  sql s1 "$statement" >/dev/null 2>&1 && fail "a station's role may: $statement"
done
[ "$(sql s1 "SELECT count(*) FROM vantorelle_log")" = 0 ] || fail "a station may read the log"

# --- The job and the boards. ---
export XDG_STATE_HOME=$work/state
mkdir "$work/line"
cd "$work/line" || exit 1
head -c 256 /dev/urandom >fw.bin
"$cli" -d AT89C2051 -e --serial 0x7F0,4 --serial-start 5000 --series L --require-db job new fw.bin \
  job.json 2>/dev/null || fail "job new"
expect 1 "a station before its series" -- "$cli" --db "$(db s1)" --station s1 -p /dev/null run job.json
grep -q "series L is not on the line's database" "$work/stderr" || fail "no series: $(cat "$work/stderr")"
expect 0 "db series add" -- "$cli" --db "$(db owner)" db series add job.json
expect 0 "db series add again" -- "$cli" --db "$(db owner)" db series add job.json
for b in 1a 1b 2a 3a 3b; do start_sim "board$b"; eval "board$b=\$PTY"; done
# Every chip of this board fails after its serial field (0x7F0..0x7F3) was written in part.
start_sim board2b --fault refuse-byte=2034
board2b=$PTY

station() {  # station NAME ROUNDS BOARD BOARD: runs in the background, sets pid
  local name=$1 rounds=$2
  shift 2
  yes '' | head -n "$rounds" | "$cli" --db "$(db "$name")" --station "$name" --json --repeat \
    -p "$1" -p "$2" run job.json >"$work/$name.json" 2>"$work/$name.err" &
  pid=$!
}
rows_of() { sql owner "SELECT count(*) FROM vantorelle_log WHERE station = '$1'"; }
wait_rows() {  # wait_rows STATION N: until the station has logged N rows
  for _ in $(seq 600); do [ "$(rows_of "$1")" -ge "$2" ] && return 0; sleep 0.1; done
  fail "$1 logged $(rows_of "$1") rows, not $2"
}
station s1 49 "$board1a" "$board1b"
s1=$pid
station s2 49 "$board2a" "$board2b"
s2=$pid
station s3 49 "$board3a" "$board3b"
s3=$pid
wait_rows s1 40
kill -KILL "$s1"
wait_rows s2 50
sql owner "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 's2'" >/dev/null
wait "$s1" 2>/dev/null
wait "$s2"
[ $? -eq 1 ] || fail "a station that lost its database did not stop with exit status 1"
grep -q "kept in the station's journal" "$work/s2.err" || fail "s2: $(cat "$work/s2.err")"
wait "$s3"
# Station 3 ran every round; station 2 stopped after the chips in flight.
[ "$(wc -l <"$work/s3.json")" -eq 100 ] || fail "s3 ran $(wc -l <"$work/s3.json") chips, not 100"
s2_rounds=$(wc -l <"$work/s2.json")
[ "$s2_rounds" -lt 98 ] || fail "s2 went on without its database"
s1_rows=$(rows_of s1)

# The stations start again: s1 voids what it left reserved, s2 writes its journal first.
left=$(sql owner "SELECT count(*) FROM vantorelle_allocation WHERE station = 's1' AND state = 'reserved'")
expect 0 "s1 again" -- "$cli" --db "$(db s1)" --station s1 --json -p "$board1a" -p "$board1b" run job.json
if [ "$left" -gt 0 ]; then
  grep -q "that this station left reserved .* void now" "$work/stderr" || fail "s1 again: $(cat "$work/stderr")"
fi
expect 1 "s2 again (its failing board)" -- "$cli" --db "$(db s2)" --station s2 --json -p "$board2a" \
  -p "$board2b" run job.json
journal=$XDG_STATE_HOME/vantorelle/journal-s2.jsonl
[ -e "$journal" ] && fail "s2's journal was not written to the database: $(cat "$journal")"

# --- Afterwards. ---
[ "$(sql owner "SELECT count(*) FROM vantorelle_allocation WHERE state = 'reserved'")" = 0 ] ||
  fail "numbers left reserved: $(sql owner "SELECT value, station FROM vantorelle_allocation WHERE state = 'reserved'")"
[ -z "$(sql owner "SELECT serial FROM vantorelle_log WHERE result = 'ok' GROUP BY serial HAVING count(*) > 1")" ] ||
  fail "a number in two good chips"
[ "$(sql owner "SELECT count(*) FROM vantorelle_allocation")" = \
  "$(sql owner "SELECT (next_value - 5000)::bigint FROM vantorelle_series WHERE name = 'L'")" ] ||
  fail "a number below the series' next that was never settled"
[ "$(sql owner "SELECT count(*) FROM vantorelle_allocation WHERE state = 'used'")" = \
  "$(sql owner "SELECT count(*) FROM vantorelle_log WHERE result = 'ok'")" ] ||
  fail "used numbers and good chips differ"
[ "$(sql owner "SELECT count(*) FROM vantorelle_allocation a WHERE state = 'used' AND NOT EXISTS
      (SELECT 1 FROM vantorelle_log l WHERE l.result = 'ok' AND l.serial = a.value)")" = 0 ] ||
  fail "a used number with no good chip"
[ "$(sql owner "SELECT count(*) FROM vantorelle_allocation WHERE state = 'void'")" -ge 1 ] ||
  fail "the failing board's numbers are not void"
[ "$(rows_of s3)" -eq 100 ] || fail "s3 has $(rows_of s3) rows for its 100 chips"
[ "$(rows_of s2)" -eq $((s2_rounds + 2)) ] || fail "s2 has $(rows_of s2) rows for $((s2_rounds + 2)) chips"
[ "$(rows_of s1)" -eq $((s1_rows + 2)) ] || fail "s1 has $(rows_of s1) rows, not $((s1_rows + 2))"
[ "$(sql owner "SELECT count(DISTINCT job) FROM vantorelle_log")" = 1 ] || fail "the job's hash in every row"

# The report from the database: a station's chips, and the numbers by state.
expect 0 "report from the database" -- "$cli" --db "$(db s3)" --station s3 report
grep -qx "chips: 100, good 100, failed 0, yield 100.0 %" "$work/stdout" || fail "report: $(cat "$work/stdout")"
# The numbers follow the filter: the station's own, all used.
grep -qx "numbers used: 100" "$work/stdout" && ! grep -q "numbers void" "$work/stdout" ||
  fail "report's numbers of s3: $(cat "$work/stdout")"
expect 0 "report of an operator from the database" -- "$cli" --db "$(db owner)" --operator nobody report
grep -qx "chips: 0, good 0, failed 0, yield 0.0 %" "$work/stdout" || fail "operator: $(cat "$work/stdout")"
expect 0 "report of the line, JSON" -- "$cli" --db "$(db owner)" --json report
grep -q '"numbers":{.*"used":' "$work/stdout" && grep -q '"void":' "$work/stdout" ||
  fail "report's numbers: $(cat "$work/stdout")"

[ "$failures" -eq 0 ] && echo "line checks passed: $(sql owner "SELECT count(*) FROM vantorelle_log") chips"
exit $((failures > 0))
