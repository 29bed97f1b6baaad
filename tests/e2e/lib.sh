# What the end-to-end scripts share; sourced after setting sim (the emulator program).
# Gives: work (a temporary folder, removed at the end with every emulator started), fail,
# start_sim, expect, and failures (the count to exit with). XDG_CONFIG_HOME points into work,
# so no real user's settings are read.
# The programs given with a relative path are found from any folder a test changes into.
[ -n "${cli:-}" ] && [ "${cli#/}" = "$cli" ] && cli=$PWD/$cli
[ -n "${sim:-}" ] && [ "${sim#/}" = "$sim" ] && sim=$PWD/$sim
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
# The stream notes of this script's runs, apart from those of every other test: a note left by
# a run cut off on a pseudo-terminal would meet the next program that gets the same number.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
sims=()
cleanup_hooks=()
cleanup() {
  for hook in "${cleanup_hooks[@]}"; do "$hook"; done
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start_sim() {  # start_sim NAME [sim options]: sets PTY
  local name=$1
  shift
  "$sim" "$@" >"$work/$name.out" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do
    PTY=$(head -n 1 "$work/$name.out" 2>/dev/null)
    [ -n "$PTY" ] && return 0
    sleep 0.05
  done
  fail "simulator $name did not start"
}

# The board is another process here, which a loaded machine may not schedule within the 50 ms
# read time-out: every run of "$cli" gets a generous one (a later --timeout wins, for the runs
# whose board goes silent on purpose, where each read costs a whole time-out). real_cli is the
# program itself, for what must not run through the wrapper.
generous_timeout=2000
if [ -n "${cli:-}" ]; then
  real_cli=$cli
  cli=$work/cli
  printf '#!/bin/sh\nexec "%s" --timeout %s "$@"\n' "$real_cli" "$generous_timeout" >"$cli"
  chmod 755 "$cli"
fi

stop_and_wait() {  # stop_and_wait PID SIGNAL WHAT: the signal, then ten seconds for the end; sets rc
  local pid=$1
  kill "-$2" "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$3: the stop did not end the run"
    kill -KILL "$pid"
  fi
  wait "$pid"
  rc=$?
}

expect() {  # expect CODE DESCRIPTION -- command...
  local code=$1 what=$2
  shift 3
  "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  [ "$rc" -eq "$code" ] || fail "$what: exit $rc, expected $code; stderr: $(tr -d '\r' <"$work/stderr")"
}
