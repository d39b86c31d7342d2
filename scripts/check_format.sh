#!/usr/bin/env bash
# Checks (or, with --fix, rewrites) the layout of every tracked C and C++ file against the
# .clang-format files of the tree. Files written by a generator keep the generator's layout.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# Checked-in files whose text a generator owns (a test compares them with its output).
generated=(
  tests/gpu/guest/gpu_scene_reference.h
)

command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed" >&2; exit 1; }
[ -d .git ] || [ -f .git ] || { echo "check_format: $root is not a git checkout" >&2; exit 1; }

mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' | grep -vxF -f <(printf '%s\n' "${generated[@]}"))
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 50 clang-format -i
  exit 0
fi
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 50 clang-format --dry-run -Werror 2>"$report"; then
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  echo "check_format: files differ from .clang-format's layout (scripts/check_format.sh --fix rewrites them)" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files follow the layout"
