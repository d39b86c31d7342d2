#!/bin/sh
# Captures the demo's GPU command stream (the demo run headless to its end in the capture copy of
# the game program), then runs gl_renderer_bench on it.
# Usage: gl_renderer_bench.sh <gpu_stream_capture_program> <gl_renderer_bench>
set -eu
capture="$1"; bench="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir "$work/cards"
if ! GPU_STREAM_CAPTURE_FILE="$work/demo.gpu" "$capture" --headless --memcard-dir "$work/cards" \
        >"$work/out" 2>"$work/err"; then
    echo "the demo run that captures the GPU stream failed:" >&2; tail -5 "$work/err" >&2; exit 1
fi
if [ ! -s "$work/demo.gpu" ]; then
    echo "the demo run wrote no GPU stream" >&2; exit 1
fi
"$bench" "$work/demo.gpu"
