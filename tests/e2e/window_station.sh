#!/usr/bin/env bash
# The production window as a station of a line: the window's test of it against a PostgreSQL
# server started here, with an owner and the station's login s1.
# usage: window_station.sh WINDOW_TESTS
set -u
window_tests=$1
cli=/bin/true sim=/bin/true
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pg.sh"
sql owner "CREATE ROLE s1 LOGIN" >/dev/null || fail "the station's login"
export XDG_STATE_HOME=$work/state
VANTORELLE_TEST_DB_OWNER=$(db owner) VANTORELLE_TEST_DB_STATION=$(db s1) \
  QT_QPA_PLATFORM=offscreen "$window_tests" --gtest_filter='ProductionOnALine.*' >"$work/out" 2>&1 ||
  fail "the window's station: $(tail -n 30 "$work/out")"
grep -q "\[  PASSED  \] 1 test" "$work/out" || fail "the test did not run: $(tail -n 5 "$work/out")"
# The rows name the program that wrote them, and the operator's job: as the command line's.
sql owner "SELECT DISTINCT program FROM vantorelle_log WHERE lot = 'L9'" | grep -Eqx "vantorelle [0-9.]+" ||
  fail "the rows' program: $(sql owner "SELECT program FROM vantorelle_log")"
[ "$(sql owner "SELECT count(*) FROM vantorelle_allocation WHERE state = 'reserved'")" = 0 ] ||
  fail "numbers left reserved"
[ "$failures" -eq 0 ] && echo "the production window keeps its station's rows in the line's database"
exit $((failures > 0))
