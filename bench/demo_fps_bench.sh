#!/bin/sh
# Runs the demo headless and uncapped in the game program several times (a fresh card folder
# each time) and prints every run's frame rate per second of process CPU time (start-up included)
# and by the wall clock (measured by the program from its first frame to the end of the run),
# then the median of each, the frame count and guest cycle total, which every run must
# reproduce, and the median CPU-time rate against the console's NTSC frame rate: a busy machine
# moves the CPU-time figure far less than the wall-clock one.
# With "window" as the third argument the demo runs in a window instead (a display must exist,
# e.g. under xvfb-run; the launcher is skipped), uncapped through PSX_NATIVE_VBLANK_RATE=0, every
# frame presented.
# Usage: demo_fps_bench.sh <program> [runs] [headless|window]
set -eu
program="$1"; runs="${2:-5}"; mode="${3:-headless}"
if [ "$mode" = window ]; then
    front="--no-launcher"; export PSX_NATIVE_VBLANK_RATE=0
else
    front="--headless"
fi
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
walls=""; cpus=""; ref=""
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    mkdir "$work/cards$i"
    if ! PSX_FRAME_REPORT_MS=3600000 "$program" $front --memcard-dir "$work/cards$i" \
            >"$work/out$i" 2>"$work/err$i"; then
        echo "run $i of the demo failed:" >&2; tail -5 "$work/err$i" >&2; exit 1
    fi
    fps=$(sed -n 's/^zandrel: frames=[0-9]* elapsed_ms=[0-9]* fps=[0-9.]* avg_fps=\([0-9.]*\)$/\1/p' "$work/out$i" | tail -1)
    figures=$(sed -n 's/^demo bench: \(frames=[0-9]* guest_cycles=[0-9]*\).*/\1/p' "$work/out$i")
    cpu_fps=$(sed -n 's/^demo bench: frames=\([0-9]*\) .* process_cpu_ms=\([0-9.]*\)$/\1 \2/p' "$work/out$i" |
              awk '$2 > 0 { printf "%.1f", $1 * 1000 / $2 }')
    [ -n "$fps" ] && [ -n "$figures" ] && [ -n "$cpu_fps" ] || { echo "run $i printed no frame report" >&2; exit 1; }
    grep '^tty: ' "$work/err$i" >"$work/tty$i"
    grep -q '^tty: demo: end' "$work/tty$i" || { echo "run $i did not reach the demo's end" >&2; exit 1; }
    if [ -z "$ref" ]; then
        ref="$figures"
    elif [ "$figures" != "$ref" ] || ! cmp -s "$work/tty1" "$work/tty$i"; then
        echo "run $i differs from run 1: $figures / $ref" >&2; exit 1
    fi
    echo "run $i: $cpu_fps frames per CPU second, $fps fps by the wall clock"
    walls="$walls $fps"; cpus="$cpus $cpu_fps"
done
# The middle value (the lower middle of an even count).
median() { printf '%s\n' $1 | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
cpu_median=$(median "$cpus"); wall_median=$(median "$walls")
if [ "$mode" = window ] && ! grep -q '^zandrel: window ' "$work/out1"; then
    echo "the program did not open a window:" >&2; grep 'running headless' "$work/err1" >&2; exit 1
fi
realtime=$(awk -v f="$cpu_median" 'BEGIN { printf "%.1f", f / 59.94 }')
echo "demo: $ref; median of $runs runs: $cpu_median frames per CPU second (${realtime}x real time at NTSC 59.94 Hz, start-up included), $wall_median fps by the wall clock from the first frame ($mode, uncapped)"
