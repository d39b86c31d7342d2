#!/usr/bin/env bash
# Installs what is missing, builds the game program (RelWithDebInfo, build/release) and runs it,
# in a window when a display is present and headless otherwise (the program says which): without
# the user's recompiled game it is built with the project's demo, which the recompiled open BIOS
# boots from its disc and runs to its end (its console lines are shown). Extra arguments go to
# the program, e.g. --headless or --disc <image>.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"

build="${ZANDREL_RELEASE_BUILD_DIR:-$root/build/release}"
jobs="$(nproc 2>/dev/null || echo 4)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDREL_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs" --target psx-runtime

program="$build/program/Ferrowrath_Recompiled"
# The program keeps its writable state (memory cards, settings, the run report) beside itself
# and in the working folder: run it in its own folder. PSX_FRAME_REPORT_MS prints the frame rate.
cd "$(dirname "$program")"
export PSX_FRAME_REPORT_MS="${PSX_FRAME_REPORT_MS:-2000}"
exec "$program" "$@"
