#!/bin/sh
# The launcher's first frame: runs the game program with --launcher under an X server of its
# own (xvfb-run, llvmpipe) RUNS times, each closing after one frame, and prints the boot-timing
# total at "rui:first_swap" (milliseconds from the program's start) for each run and the median.
# Usage: launcher_first_frame_bench.sh <program> [runs]
set -eu
prog="$1"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -a "$(dirname "$prog")/." "$work/"
name="$(basename "$prog")"
i=0
: > "$work/.times"
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  rm -f "$work/settings.toml"
  (cd "$work" && ASAN_OPTIONS=detect_leaks=0 LNG_SMOKE_FRAMES=1 LNG_BOOT_TIMING=1 \
     xvfb-run -a -s "-screen 0 1024x768x24" "./$name" --launcher 2> "$work/.err" > /dev/null) || true
  t="$(sed -n 's/.*total *\([0-9.]*\) ms  rui:first_swap$/\1/p' "$work/.err" | head -n 1)"
  if [ -z "$t" ]; then
    echo "launcher_first_frame_bench: run $i drew no frame:" >&2
    tail -n 5 "$work/.err" >&2
    exit 1
  fi
  echo "run $i: first frame at $t ms"
  echo "$t" >> "$work/.times"
done
median="$(sort -n "$work/.times" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')"
echo "launcher first frame: median $median ms over $runs runs (goal: within 500 ms)"
