#!/bin/sh
# Runs the guest-code benchmark: counts the workload's guest instructions with the co-simulation
# build, times the recompiled build and the interpreter on the same workload (best of several
# runs each), and prints both rates and their ratio. With a fifth argument, the host build of the
# same C (native_guest_bench) runs too, as the reference both are set against.
# Usage: recompiled_guest_bench.sh <cosim runner> <timed runner> <interpreter> <exe> [native]
set -eu
count_bin="$1"; timed_bin="$2"; interp_bin="$3"; exe="$4"; native_bin="${5:-}"
count=$("$count_bin" "$exe" | sed -n 's/^guest instructions: //p')
[ -n "$count" ] || { echo "the counting run printed no instruction count" >&2; exit 1; }
echo "guest instructions: $count"
rate() { sed -n "s/^$1: \([0-9.]*\) MHz-equivalent.*/\1/p"; }
# One run takes a fraction of a second, so a busy host shows in a single figure: each build runs
# several times and the fastest run's output is kept.
runs="${ZANDREL_BENCH_RUNS:-7}"
best_of() {
    kind="$1"; shift
    best=""; best_rate=0
    k=0
    while [ "$k" -lt "$runs" ]; do
        out=$("$@")
        r=$(echo "$out" | rate "$kind")
        if [ -n "$r" ] && awk -v a="$r" -v b="$best_rate" 'BEGIN { exit !(a > b) }'; then
            best="$out"; best_rate="$r"
        fi
        k=$((k + 1))
    done
    echo "$best"
}
recompiled=$(best_of recompiled "$timed_bin" "$exe" "$count")
echo "$recompiled"
interpreted=$(best_of interpreted "$interp_bin" "$exe" "$count")
echo "$interpreted"
r=$(echo "$recompiled" | rate recompiled)
i=$(echo "$interpreted" | rate interpreted)
[ -n "$r" ] && [ -n "$i" ] || { echo "a timed run printed no rate" >&2; exit 1; }
all="$(printf '%s\n%s\n' "$recompiled" "$interpreted")"
expected=2
if [ -n "$native_bin" ]; then
    native=$("$native_bin" "$count")
    echo "$native"
    all="$(printf '%s\n%s\n' "$all" "$native")"
    expected=3
fi
sums=$(echo "$all" | grep -c "^workload checksum" || true)
[ "$sums" = "$expected" ] && [ "$(echo "$all" | grep "^workload checksum" | sort -u | wc -l)" = 1 ] ||
    { echo "the runs disagree on the workload checksum" >&2; exit 1; }
awk -v r="$r" -v i="$i" 'BEGIN { printf "recompiled / interpreted: %.1fx\n", r / i }'
if [ -n "$native_bin" ]; then
    n=$(echo "$native" | rate native)
    [ -n "$n" ] || { echo "the native run printed no rate" >&2; exit 1; }
    awk -v r="$r" -v n="$n" 'BEGIN { printf "native / recompiled: %.1fx\n", n / r }'
fi
