#!/bin/sh
# Runs the guest-code benchmark: counts the workload's guest instructions with the co-simulation
# build, times the recompiled build and the interpreter on the same workload (several runs each,
# every run's CPU time printed and the median run's figures kept), and prints both rates and their
# ratio. With a fifth argument, the host build of the same C (native_guest_bench) runs too, as the
# reference both are set against. Where valgrind is installed each build also runs once under
# callgrind, counting only its timed part, for host instructions per guest instruction (a figure
# the host's load does not move); ZANDREL_BENCH_IR=0 skips that, ZANDREL_BENCH_IR=fast skips the
# interpreter's (its run under callgrind takes minutes).
# Usage: recompiled_guest_bench.sh <cosim runner> <timed runner> <interpreter> <exe> [native]
set -eu
count_bin="$1"; timed_bin="$2"; interp_bin="$3"; exe="$4"; native_bin="${5:-}"
count=$("$count_bin" "$exe" 2> /dev/null | sed -n 's/^guest instructions: //p')
[ -n "$count" ] || { echo "the counting run printed no instruction count" >&2; exit 1; }
echo "guest instructions: $count"
rate() { sed -n "s/^$1: \([0-9.]*\) MHz-equivalent.*/\1/p"; }
cpu_time() { sed -n "s/^$1: host CPU time \([0-9.]*\) s.*/\1/p"; }
runs="${ZANDREL_BENCH_RUNS:-7}"
# Every run's CPU time, then the whole output of the median run (by CPU time).
median_of() {
    kind="$1"; shift
    dir=$(mktemp -d)
    k=0; times=""
    while [ "$k" -lt "$runs" ]; do
        # The harness echoes the guest's console on stderr: shown only when a run fails.
        if ! "$@" > "$dir/$k" 2> "$dir/err"; then
            cat "$dir/err" >&2
            echo "a $kind run failed" >&2
            rm -rf "$dir"
            exit 1
        fi
        t=$(cpu_time "$kind" < "$dir/$k")
        [ -n "$t" ] || { echo "a $kind run printed no CPU time" >&2; rm -rf "$dir"; exit 1; }
        times="$times $t"
        echo "$t $k" >> "$dir/times"
        k=$((k + 1))
    done
    mid=$(sort -n "$dir/times" | sed -n "$(( (runs + 1) / 2 ))p" | cut -d' ' -f2)
    echo "$kind: host CPU time of each run (s):$times"
    echo "$kind: the median of $runs runs follows"
    cat "$dir/$mid"
    rm -rf "$dir"
}
recompiled=$(median_of recompiled "$timed_bin" "$exe" "$count")
echo "$recompiled"
interpreted=$(median_of interpreted "$interp_bin" "$exe" "$count")
echo "$interpreted"
r=$(echo "$recompiled" | rate recompiled)
i=$(echo "$interpreted" | rate interpreted)
[ -n "$r" ] && [ -n "$i" ] || { echo "a timed run printed no rate" >&2; exit 1; }
all="$(printf '%s\n%s\n' "$recompiled" "$interpreted")"
expected=2
if [ -n "$native_bin" ]; then
    # The native run is short: three times as many runs, up to the 101 it takes.
    native_runs=$((runs * 3)); [ "$native_runs" -le 101 ] || native_runs=101
    native=$("$native_bin" "$count" "$native_runs")
    echo "$native"
    all="$(printf '%s\n%s\n' "$all" "$native")"
    expected=3
fi
sums=$(echo "$all" | grep -c "^workload checksum" || true)
[ "$sums" = "$expected" ] && [ "$(echo "$all" | grep "^workload checksum" | sort -u | wc -l)" = 1 ] ||
    { echo "the runs disagree on the workload checksum" >&2; exit 1; }
awk -v r="$r" -v i="$i" 'BEGIN { printf "recompiled / interpreted: %.1fx (median runs)\n", r / i }'
if [ -n "$native_bin" ]; then
    n=$(echo "$native" | rate native)
    [ -n "$n" ] || { echo "the native run printed no rate" >&2; exit 1; }
    awk -v r="$r" -v n="$n" 'BEGIN { printf "native / recompiled: %.1fx (median runs)\n", n / r }'
fi

# Host instructions (callgrind's Ir) of the timed part of one run of a build, per guest instruction.
ir_mode="${ZANDREL_BENCH_IR:-1}"
[ "$ir_mode" != 0 ] || exit 0
command -v valgrind > /dev/null 2>&1 ||
    { echo "host instructions: valgrind is not installed, not counted"; exit 0; }
host_ir() {
    kind="$1"; func="$2"; shift 2
    log=$(mktemp)
    if ! valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect="$func" \
        "$@" > /dev/null 2> "$log"; then
        echo "host instructions: the $kind run under callgrind failed" >&2
        tail -5 "$log" >&2
        rm -f "$log"
        exit 1
    fi
    ir=$(sed -n 's/^==[0-9]*== Collected : *\([0-9]*\).*/\1/p' "$log")
    rm -f "$log"
    [ -n "$ir" ] || { echo "host instructions: callgrind printed no count for $kind" >&2; exit 1; }
    awk -v k="$kind" -v ir="$ir" -v n="$count" \
        'BEGIN { printf "%s: %.0f host instructions in the timed part, %.2f per guest instruction\n", k, ir, ir / n }'
}
host_ir recompiled recompiled_bench_run "$timed_bin" "$exe" "$count"
[ "$ir_mode" = fast ] || host_ir interpreted interp_bench_run "$interp_bin" "$exe" "$count"
[ -z "$native_bin" ] || host_ir native native_workload_run "$native_bin" "$count" 1
