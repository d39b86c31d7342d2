#!/bin/sh
# The demo in the game program with the device service's deferral on and off: the guest must see
# the same run (console lines, frame count, guest cycle total), and the deferral must have
# happened. Usage: deferred_service_matches.sh <program built with bench/demo_fps_report.c>
set -eu
program="$1"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
run() {
    mkdir "$work/cards$1"
    PSX_DEFER_DEVICE_SERVICE="$1" "$program" --headless --memcard-dir "$work/cards$1" \
        >"$work/out$1" 2>"$work/err$1" || { echo "FAIL: run with deferral $1 exited non-zero" >&2; tail -5 "$work/err$1" >&2; exit 1; }
    grep '^tty: ' "$work/err$1" >"$work/tty$1"
    sed -n 's/^demo bench: \(frames=[0-9]* guest_cycles=[0-9]*\).*/\1/p' "$work/out$1" >"$work/fig$1"
    sed -n 's/^demo bench: .* deferred_services=\([0-9]*\).*/\1/p' "$work/out$1" >"$work/def$1"
}
run 0
run 1
grep -q '^tty: demo: end' "$work/tty0" || { echo "FAIL: the eager run did not reach the demo's end" >&2; exit 1; }
[ -s "$work/fig0" ] || { echo "FAIL: no figures printed" >&2; exit 1; }
cmp -s "$work/tty0" "$work/tty1" || { echo "FAIL: console lines differ" >&2; diff "$work/tty0" "$work/tty1" >&2 || true; exit 1; }
cmp -s "$work/fig0" "$work/fig1" || { echo "FAIL: $(cat "$work/fig1") with deferral, $(cat "$work/fig0") without" >&2; exit 1; }
[ "$(cat "$work/def0")" = 0 ] || { echo "FAIL: the eager run deferred" >&2; exit 1; }
[ "$(cat "$work/def1")" -gt 0 ] || { echo "FAIL: the deferred run never deferred" >&2; exit 1; }
echo "same run: $(cat "$work/fig1"), $(cat "$work/def1") service points deferred"
