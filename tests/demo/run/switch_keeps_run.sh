#!/bin/sh
# The demo in the game program with a speed switch off (0) and on (1): the guest must see the same
# run (console lines, frame count, guest cycle total), and the switch must have acted (its counter
# in the bench line is 0 when off and positive when on).
# Usage: switch_keeps_run.sh <program built with bench/demo_fps_report.c> <VARIABLE> <counter>
set -eu
program="$1" variable="$2" counter="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
run() {
    mkdir "$work/cards$1"
    env "$variable=$1" "$program" --headless --memcard-dir "$work/cards$1" \
        >"$work/out$1" 2>"$work/err$1" || { echo "FAIL: run with $variable=$1 exited non-zero" >&2; tail -5 "$work/err$1" >&2; exit 1; }
    grep '^tty: ' "$work/err$1" >"$work/tty$1"
    sed -n 's/^demo bench: \(frames=[0-9]* guest_cycles=[0-9]*\).*/\1/p' "$work/out$1" >"$work/fig$1"
    sed -n "s/^demo bench: .* $counter=\([0-9]*\).*/\1/p" "$work/out$1" >"$work/count$1"
}
run 0
run 1
grep -q '^tty: demo: end' "$work/tty0" || { echo "FAIL: the run with $variable=0 did not reach the demo's end" >&2; exit 1; }
[ -s "$work/fig0" ] || { echo "FAIL: no figures printed" >&2; exit 1; }
cmp -s "$work/tty0" "$work/tty1" || { echo "FAIL: console lines differ" >&2; diff "$work/tty0" "$work/tty1" >&2 || true; exit 1; }
cmp -s "$work/fig0" "$work/fig1" || { echo "FAIL: $(cat "$work/fig1") with $variable=1, $(cat "$work/fig0") with 0" >&2; exit 1; }
[ "$(cat "$work/count0")" = 0 ] || { echo "FAIL: $counter is not 0 with $variable=0" >&2; exit 1; }
[ "$(cat "$work/count1")" -gt 0 ] || { echo "FAIL: $counter stayed 0 with $variable=1" >&2; exit 1; }
echo "same run: $(cat "$work/fig1"), $counter=$(cat "$work/count1")"
