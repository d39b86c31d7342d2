#!/bin/sh
# The demo in the game program with the polling-loop skip on and off: the guest must see the same
# run (console lines, frame count, guest cycle total), and the skip must have happened.
# Usage: poll_skip_matches.sh <program built with bench/demo_fps_report.c>
set -eu
program="$1"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
run() {
    mkdir "$work/cards$1"
    PSX_POLL_SKIP="$1" "$program" --headless --memcard-dir "$work/cards$1" \
        >"$work/out$1" 2>"$work/err$1" || { echo "FAIL: run with the skip $1 exited non-zero" >&2; tail -5 "$work/err$1" >&2; exit 1; }
    grep '^tty: ' "$work/err$1" >"$work/tty$1"
    sed -n 's/^demo bench: \(frames=[0-9]* guest_cycles=[0-9]*\).*/\1/p' "$work/out$1" >"$work/fig$1"
    sed -n 's/^demo bench: .* poll_skips=\([0-9]*\).*/\1/p' "$work/out$1" >"$work/skips$1"
}
run 0
run 1
grep -q '^tty: demo: end' "$work/tty0" || { echo "FAIL: the run without the skip did not reach the demo's end" >&2; exit 1; }
[ -s "$work/fig0" ] || { echo "FAIL: no figures printed" >&2; exit 1; }
cmp -s "$work/tty0" "$work/tty1" || { echo "FAIL: console lines differ" >&2; diff "$work/tty0" "$work/tty1" >&2 || true; exit 1; }
cmp -s "$work/fig0" "$work/fig1" || { echo "FAIL: $(cat "$work/fig1") with the skip, $(cat "$work/fig0") without" >&2; exit 1; }
[ "$(cat "$work/skips0")" = 0 ] || { echo "FAIL: the run without the skip skipped" >&2; exit 1; }
[ "$(cat "$work/skips1")" -gt 0 ] || { echo "FAIL: the run with the skip never skipped" >&2; exit 1; }
echo "same run: $(cat "$work/fig1"), $(cat "$work/skips1") polling-loop skips"
