#!/usr/bin/env bash
# The window program's command line without a display: --help and --version answer, anything
# else says in one line that a display is needed, and so does scripts/run.
set -u
window=$1
run_script=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

"${nodisplay[@]}" "$window" --help >"$out" 2>"$err" || fail "--help: exit $?"
head -n 1 "$out" | grep -qx "usage: vantorelle \[FILE\]" || fail "--help text: $(head -n 2 "$out")"
"${nodisplay[@]}" "$window" --version >"$out" 2>"$err" || fail "--version: exit $?"
grep -qx "vantorelle [0-9.]*" "$out" || fail "--version text: $(cat "$out")"
for command in "$window" "$window some.hex" "$run_script"; do
  "${nodisplay[@]}" $command >"$out" 2>"$err"
  status=$?
  [ "$status" -ne 0 ] || fail "$command without a display: exit 0"
  [ "$status" -lt 128 ] || fail "$command without a display: killed by signal $((status - 128))"
  [ "$(wc -l <"$err")" -eq 1 ] && grep -q "no display" "$err" ||
    fail "$command without a display: $(cat "$err")"
done

[ "$failures" -eq 0 ] && echo "window program: command line checks passed"
exit $((failures > 0))
