#!/bin/sh
# Runs the guest-code benchmark: counts the workload's guest instructions with the co-simulation
# build, times the recompiled build and the interpreter on the same workload, and prints both
# rates and their ratio.
set -eu
count_bin="$1"; timed_bin="$2"; interp_bin="$3"; exe="$4"
count=$("$count_bin" "$exe" | sed -n 's/^guest instructions: //p')
[ -n "$count" ] || { echo "the counting run printed no instruction count" >&2; exit 1; }
echo "guest instructions: $count"
rate() { sed -n "s/^$1: \([0-9.]*\) MHz-equivalent.*/\1/p"; }
recompiled=$("$timed_bin" "$exe" "$count")
echo "$recompiled"
interpreted=$("$interp_bin" "$exe" "$count")
echo "$interpreted"
r=$(echo "$recompiled" | rate recompiled)
i=$(echo "$interpreted" | rate interpreted)
[ -n "$r" ] && [ -n "$i" ] || { echo "a timed run printed no rate" >&2; exit 1; }
sums=$(printf '%s\n%s\n' "$recompiled" "$interpreted" | grep -c "^workload checksum" || true)
[ "$sums" = 2 ] && [ "$(printf '%s\n%s\n' "$recompiled" "$interpreted" | grep "^workload checksum" | sort -u | wc -l)" = 1 ] ||
    { echo "the two runs disagree on the workload checksum" >&2; exit 1; }
awk -v r="$r" -v i="$i" 'BEGIN { printf "recompiled / interpreted: %.1fx\n", r / i }'
