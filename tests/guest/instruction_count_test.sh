#!/bin/sh
# The benchmarks divide host time by the workload's guest instructions as the co-simulation build
# counts them: that count must be what the interpreter counts when it runs the same workload.
# Usage: instruction_count_test.sh <cosim runner> <interpreter> <exe>
set -eu
counted=$("$1" "$3" | sed -n 's/^guest instructions: //p')
interpreted=$("$2" "$3" | sed -n 's/.*instructions interpreted \([0-9]*\).*/\1/p')
[ -n "$counted" ] && [ -n "$interpreted" ] || { echo "a run printed no instruction count" >&2; exit 1; }
if [ "$counted" != "$interpreted" ]; then
    echo "the co-simulation build counts $counted guest instructions, the interpreter ran $interpreted" >&2
    exit 1
fi
echo "guest instructions: $counted (both counts)"
