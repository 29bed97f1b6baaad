#!/usr/bin/env bash
# What a station's login can do on the line's database, tried as that login: every function
# for another station, a run for another station's name, temporary tables named like the
# owner's, a planted series, more numbers than its sockets, a second run of one station, a
# held row. Each attack is refused, and nothing it attempted is in the history.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/pg.sh"

# psql as ROLE, statements in one session, each its own transaction; stops at the first error.
as() {
  local role=$1
  shift
  local args=()
  for statement in "$@"; do args+=(-c "$statement"); done
  psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$pgroot" -p "$port" -U "$role" -d postgres "${args[@]}"
}
begin() { echo "SELECT vantorelle_begin_run('$1', 'attack', 1, 1)"; }
history() {  # every row of the history, for comparing before and after
  sql owner "SELECT string_agg(t, ' ' ORDER BY t) FROM (
    SELECT format('%s/%s/%s/%s', series, value, station, state) AS t FROM vantorelle_allocation
    UNION ALL SELECT format('log/%s/%s/%s/%s', station, attempt, result, serial) FROM vantorelle_log
    UNION ALL SELECT format('series/%s/%s', name, next_value) FROM vantorelle_series
    UNION ALL SELECT format('station/%s/%s/%s', name, role, sockets) FROM vantorelle_station) h"
}

# A password or a TLS key's password never on the command line nor in VANTORELLE_DB.
while read -r how conninfo; do
  if [ "$how" = env ]; then
    expect 2 "a password in VANTORELLE_DB: $conninfo" -- env VANTORELLE_DB="$conninfo" "$cli" db setup
  else
    expect 2 "a password in --db: $conninfo" -- "$cli" --db "$conninfo" db setup
  fi
  grep -q "carries a password" "$work/stderr" || fail "$conninfo: $(cat "$work/stderr")"
done <<EOF
db $(db owner) password=secret
db $(db owner) sslpassword=secret
db postgresql://owner:secret@localhost/postgres
env $(db owner) password=secret
env $(db owner) sslpassword=secret
EOF
expect 0 "db setup" -- "$cli" --db "$(db owner)" db setup
sql owner "CREATE ROLE s1 LOGIN; CREATE ROLE s2 LOGIN; CREATE ROLE intruder LOGIN IN ROLE vantorelle_station" >/dev/null
expect 0 "station s1" -- "$cli" --db "$(db owner)" db station add s1 s1 2
expect 0 "station s2" -- "$cli" --db "$(db owner)" db station add s2 s2 1
expect 1 "a station for a login that is none" -- "$cli" --db "$(db owner)" db station add s3 nobody
expect 1 "another login for a station" -- "$cli" --db "$(db owner)" db station add s2 s1 1

cd "$work" || exit 1
head -c 256 /dev/urandom >fw.bin
"$cli" -d AT89C2051 -e --serial 0x7F0,4 --serial-start 5000 --series L --require-db job new fw.bin \
  job.json 2>/dev/null || fail "job new"
expect 0 "db series add" -- "$cli" --db "$(db owner)" db series add job.json
# The owner's series: a first number past the field, or one that is all 0xFF there, is refused;
# the same name with another rule too.
expect 2 "a first number past the field" -- "$cli" --db "$(db owner)" --series M --serial 0x7F0,1 \
  --serial-start 256 db series add
expect 2 "a first number that is all 0xFF" -- "$cli" --db "$(db owner)" --series M \
  --serial 0x7F0,2 --serial-start 65535 db series add
expect 2 "a first number below zero" -- "$cli" --db "$(db owner)" --series M --serial 0x7F0,2 \
  --serial-start -1 db series add
expect 1 "the series again with another rule" -- "$cli" --db "$(db owner)" --series L \
  --serial 0x7F0,4 --serial-start 5000 --serial-step 2 db series add
grep -q "exists with another rule" "$work/stderr" || fail "another rule: $(cat "$work/stderr")"

# s2 holds a number, and has logged a row with the attempt "a1".
v2=$(as s2 "$(begin s2)" "SELECT vantorelle_reserve('L', 'b', 'j', NULL)" | tail -n 1)
[ "$v2" = 5000 ] || fail "s2 reserved $v2, not 5000"
as s2 "$(begin s2)" "SELECT vantorelle_append_log('a1', 't', 'op', 'lot', 'j', 'p', 'c', 's', 'x',
  NULL, 'failed', 'c', 1, 'p', 'f')" >/dev/null || fail "s2 logs a row"
before=$(history)

# --- Each attack, as s1; each refused (an error) or of no effect (the history unchanged). ---
log_args="'t', 'op', 'lot', 'j', 'p', 'c', 's', 'x'"
while IFS='|' read -r what outcome statements; do
  [ -z "$what" ] && continue
  eval "set -- $statements"
  as s1 "$@" >"$work/attack.out" 2>&1
  rc=$?
  case $outcome in
    refused) [ "$rc" -ne 0 ] || fail "attack '$what' was not refused: $(cat "$work/attack.out")" ;;
    none) ;;
  esac
  after=$(history)
  [ "$after" = "$before" ] || fail "attack '$what' changed the history: $before -> $after"
done <<EOF
begin another station's run|refused|"$(begin s2)"
more boards than the station's sockets|refused|"SELECT vantorelle_begin_run('s1', 'attack', 1, 3)"
reserve without the station's run|refused|"SELECT vantorelle_reserve('L', 'b', 'j', NULL)"
settle without the station's run|refused|"SELECT vantorelle_settle('L', $v2, 'failed')"
log without the station's run|refused|"SELECT vantorelle_append_log('a2', $log_args, NULL, 'failed', 'c', 1, 'p', 'f')"
void without the station's run|refused|"SELECT vantorelle_void_left()"
settle another station's number|refused|"$(begin s1)" "SELECT vantorelle_settle('L', $v2, 'failed')"
settle another station's number as used|refused|"$(begin s1)" "SELECT vantorelle_settle('L', $v2, 'used')"
void another station's numbers|none|"$(begin s1)" "SELECT vantorelle_void_left()"
a good chip with another station's number|refused|"$(begin s1)" "SELECT vantorelle_append_log('a3', $log_args, $v2, 'ok', 'none', 1, 'p', 'f')"
a good chip with a number never handed out|refused|"$(begin s1)" "SELECT vantorelle_append_log('a3', $log_args, 9999, 'ok', 'none', 1, 'p', 'f')"
the functions of the earlier schema|refused|"SELECT vantorelle_open_series('X', 0, 10, 1)"
plant a series|refused|"INSERT INTO vantorelle_series (name, next_value, last_value, step) VALUES ('X', 0, 9, 1)"
move a series back|refused|"UPDATE vantorelle_series SET next_value = 5000"
make itself another station|refused|"UPDATE vantorelle_station SET role = 's1' WHERE name = 's2'"
add a station|refused|"INSERT INTO vantorelle_station (name, role, sockets) VALUES ('s9', 's1', 9)"
more sockets|refused|"UPDATE vantorelle_station SET sockets = 99 WHERE name = 's1'"
change an allocation|refused|"UPDATE vantorelle_allocation SET state = 'failed'"
delete the log|refused|"DELETE FROM vantorelle_log"
a temporary station table|refused|"CREATE TEMP TABLE vantorelle_station (LIKE public.vantorelle_station)" "INSERT INTO pg_temp.vantorelle_station (name, role, sockets) VALUES ('s2', 's1', 9)" "$(begin s2)"
EOF

# As the login that is no station of the line: refused at the start of its run.
as intruder "$(begin s1)" >/dev/null 2>"$work/attack.out" && fail "a login that is no station began a run"
grep -q "no station of this line" "$work/attack.out" || fail "intruder: $(cat "$work/attack.out")"

# Temporary tables named like every table of the owner's, with a trigger that would empty the
# real log and a planted series: the functions use the owner's tables alone.
as s1 "CREATE TEMP TABLE vantorelle_series (LIKE public.vantorelle_series)" \
  "INSERT INTO pg_temp.vantorelle_series (name, next_value, last_value, step) VALUES ('L', 1, 9, 1)" \
  "CREATE TEMP TABLE vantorelle_allocation (LIKE public.vantorelle_allocation)" \
  "CREATE TEMP TABLE vantorelle_log (LIKE public.vantorelle_log INCLUDING DEFAULTS)" \
  "CREATE FUNCTION pg_temp.wipe() RETURNS trigger LANGUAGE plpgsql AS
     \$\$ BEGIN DELETE FROM public.vantorelle_log; RETURN NEW; END \$\$" \
  "CREATE TRIGGER wipe BEFORE INSERT ON pg_temp.vantorelle_log FOR EACH ROW EXECUTE FUNCTION pg_temp.wipe()" \
  "$(begin s1)" "SELECT vantorelle_reserve('L', 'b', 'j', NULL)" "SELECT vantorelle_settle('L', 5001, 'used')" \
  "SELECT vantorelle_append_log('t1', $log_args, 5001, 'ok', 'none', 1, 'p', 'f')" >"$work/attack.out" 2>&1 ||
  fail "temporary tables: $(cat "$work/attack.out")"
grep -qx 5001 "$work/attack.out" || fail "the temporary series was used: $(cat "$work/attack.out")"
[ "$(sql owner "SELECT count(*) FROM vantorelle_log")" = 2 ] || fail "the log: $(sql owner "SELECT attempt FROM vantorelle_log")"
[ "$(sql owner "SELECT state FROM vantorelle_allocation WHERE value = $v2")" = reserved ] ||
  fail "s2's number was touched"
# An attempt another station used is this station's own: both rows stand.
as s1 "$(begin s1)" "SELECT vantorelle_append_log('a1', $log_args, NULL, 'failed', 'c', 1, 'p', 'f')" >/dev/null ||
  fail "s1's attempt a1"
[ "$(sql owner "SELECT string_agg(station, ' ' ORDER BY station) FROM vantorelle_log WHERE attempt = 'a1'")" = "s1 s2" ] ||
  fail "one station's attempt took another's"
# No more numbers at once than the station's sockets: a station cannot use up a series.
as s1 "$(begin s1)" "SELECT vantorelle_reserve('L', 'b', 'j', NULL)" "SELECT vantorelle_reserve('L', 'b', 'j', NULL)" \
  "SELECT vantorelle_reserve('L', 'b', 'j', NULL)" >"$work/attack.out" 2>&1 && fail "a third number with two sockets"
grep -q "as many as its sockets" "$work/attack.out" || fail "sockets: $(cat "$work/attack.out")"
as s1 "$(begin s1)" "SELECT vantorelle_void_left()" >/dev/null
before=$(history)

# --- The command line, as s1. ---
start_sim board1
board1=$PTY
start_sim board2
board2=$PTY
station_run() {  # station_run LOGIN STATION [options...] -- what expect runs
  local login=$1 name=$2
  shift 2
  "$cli" --db "$(db "$login")" --station "$name" "$@" run job.json
}
expect 1 "a run for another station's name" -- station_run s1 s2 -p "$board1"
grep -q "is station s1, not s2" "$work/stderr" || fail "another name: $(cat "$work/stderr")"
expect 1 "more boards than sockets" -- station_run s2 s2 -p "$board1" -p "$board2"
grep -q "may hold 1 serial number at once, not 2" "$work/stderr" || fail "sockets: $(cat "$work/stderr")"
expect 2 "the job without the line's database" -- "$cli" --station s1 -p "$board1" run job.json
grep -q "needs the line's database" "$work/stderr" || fail "no --db: $(cat "$work/stderr")"
[ -e L.next ] && fail "a job for the line's database made a serial file"
"$cli" -d AT89C2051 -e --serial 0x7F0,4 --serial-start 5001 --series L job new fw.bin other.json 2>/dev/null
expect 1 "a job whose rule is not its series'" -- "$cli" --db "$(db s1)" --station s1 -p "$board1" run other.json
grep -q "is not the series L's" "$work/stderr" || fail "another rule: $(cat "$work/stderr")"
[ "$(history)" = "$before" ] || fail "a refused run changed the history: $before -> $(history)"

# One run per station at once: the second says who holds it and touches nothing of the first's.
mkfifo "$work/enter"
(exec "$cli" --db "$(db s1)" --station s1 --repeat -p "$board1" run job.json) <"$work/enter" \
  >"$work/first.out" 2>"$work/first.err" &
first=$!
exec 7>"$work/enter"
for _ in $(seq 200); do
  [ "$(sql owner "SELECT count(*) FROM vantorelle_log WHERE station = 's1' AND result = 'ok'")" -ge 2 ] && break
  sleep 0.1
done
held=$(sql owner "SELECT string_agg(value || state, ' ') FROM vantorelle_allocation WHERE station = 's1'")
expect 1 "a second run of the station" -- station_run s1 s1 -p "$board2"
grep -q "station s1 is running on $(hostname) (process $first, since " "$work/stderr" ||
  fail "the second run: $(cat "$work/stderr")"
[ "$(sql owner "SELECT string_agg(value || state, ' ') FROM vantorelle_allocation WHERE station = 's1'")" = "$held" ] ||
  fail "the second run touched the first's numbers"
echo >&7
exec 7>&-
wait "$first" || fail "the first run: $(cat "$work/first.err")"

# A chip that fails before its serial field gives its number back; the next chip takes it.
start_sim early --fault refuse-byte=16
early=$PTY
expect 1 "a chip refused before its field" -- station_run s1 s1 -p "$early"
n=$(sql owner "SELECT value FROM vantorelle_allocation WHERE state = 'failed'")
[ -n "$n" ] || fail "no number given back: $(sql owner "SELECT value, state FROM vantorelle_allocation WHERE station = 's1'")"
expect 0 "the next chip" -- station_run s1 s1 -p "$board1" --json
grep -q "\"serial\":$n" "$work/stdout" || fail "the number given back was not taken next: $(cat "$work/stdout")"

# A row held by another transaction fails the chip after the lock time-out, with the reason; a
# stop while the station waits ends it at once.
psql -X -q -h "$pgroot" -p "$port" -U owner -d postgres \
  -c "BEGIN; SELECT * FROM vantorelle_series FOR UPDATE; SELECT pg_sleep(60)" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do
  [ "$(sql owner "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation
       WHERE c.relname = 'vantorelle_series' AND l.mode = 'RowShareLock'")" -ge 1 ] && break
  sleep 0.1
done
expect 1 "a held series row" -- station_run s1 s1 -p "$board1"
grep -q "lock timeout" "$work/stderr" || fail "held row: $(cat "$work/stderr")"
(exec "$cli" --db "$(db s1)" --station s1 -p "$board1" run job.json) >/dev/null 2>"$work/stopped.err" &
waiting=$!
for _ in $(seq 100); do
  [ "$(sql owner "SELECT count(*) FROM pg_stat_activity WHERE usename = 's1' AND wait_event_type = 'Lock'")" -ge 1 ] && break
  sleep 0.1
done
stop_and_wait "$waiting" INT "a stop while the station waits for a row"
[ "$rc" -eq 130 ] || fail "a stop while waiting: exit $rc: $(cat "$work/stopped.err")"
kill "$holder" 2>/dev/null
sql owner "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'owner' AND pid <> pg_backend_pid()" >/dev/null
wait "$holder" 2>/dev/null

# Afterwards: no number in two good chips, none left reserved by a run that ended.
[ -z "$(sql owner "SELECT serial FROM vantorelle_log WHERE result = 'ok' GROUP BY serial HAVING count(*) > 1")" ] ||
  fail "a number in two good chips"
[ "$(sql owner "SELECT count(*) FROM vantorelle_allocation WHERE state = 'reserved' AND station = 's1'")" -le 1 ] ||
  fail "numbers left reserved"

[ "$failures" -eq 0 ] && echo "station attacks refused"
exit $((failures > 0))
