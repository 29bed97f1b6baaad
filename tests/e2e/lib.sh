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

# wait_for_wire FILE TEXT [COUNT [BYTES]]: waits (20 s at most) until the wire log FILE holds
# TEXT COUNT times (once by default) and BYTES more after its last one (none by default): a step
# of a run seen on the wire, not guessed from the clock. Fails when it does not come.
wait_for_wire() {
  python3 - "$@" <<'PY' || fail "the wire log $1 did not show ${2}"
import sys, time
path, text = sys.argv[1], sys.argv[2].encode()
count = int(sys.argv[3]) if len(sys.argv) > 3 else 1
after = int(sys.argv[4]) if len(sys.argv) > 4 else 0
end = time.monotonic() + 20
while time.monotonic() < end:
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        data = b""
    if data.count(text) >= count and len(data) - data.rfind(text) - len(text) >= after:
        sys.exit(0)
    time.sleep(0.02)
sys.exit(1)
PY
}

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
