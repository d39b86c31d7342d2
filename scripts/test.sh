#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers on, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"

build="${ZANDREL_TEST_BUILD_DIR:-$root/build/test}"
jobs="$(nproc 2>/dev/null || echo 4)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDREL_SANITIZE=ON
cmake --build "$build" -j "$jobs"
# A failing run says how much room the build and the temporary folder had left: the black-box
# tests each hold a program folder there.
if ! ctest --test-dir "$build" --output-on-failure -j "$jobs"; then
    df -h "$build" "${TMPDIR:-/tmp}" >&2 || true
    exit 8
fi

# Every reader of outside input, fuzzed briefly over its corpus (scripts/fuzz.sh runs longer).
"$root/scripts/fuzz.sh" --seconds "${ZANDREL_FUZZ_SECONDS:-5}"
