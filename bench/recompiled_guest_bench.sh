#!/bin/sh
# Runs the recompiled-guest benchmark: counts the workload's guest instructions with the
# co-simulation build, then times the plain build and prints the rates.
set -eu
count_bin="$1"; timed_bin="$2"; exe="$3"
count=$("$count_bin" "$exe" | sed -n 's/^guest instructions: //p')
[ -n "$count" ] || { echo "the counting run printed no instruction count" >&2; exit 1; }
echo "guest instructions: $count"
"$timed_bin" "$exe" "$count"
