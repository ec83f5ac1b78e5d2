#!/usr/bin/env bash
# Runs bench_spectrum against a real window and real sound output: a display
# of its own under Xvfb, a sound server of its own with a null sink (both from
# tests/support/session.sh), and a test tone 10 s longer than the playing time
# (440 Hz over quiet pink noise, so every bin moves).
#   bench/spectrum/run_bench.sh BUILD_DIR [SECONDS] [ROUNDS]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-30}
rounds=${3:-1}
bench="$build/bench/spectrum/bench_spectrum"
[ -x "$bench" ] || { echo "run_bench.sh: $bench is not built" >&2; exit 1; }

work=$(mktemp -d)
. "$(dirname "$0")/../../tests/support/session.sh"
session_on_exit='rm -rf "$work"'

mkdir -p "$work/music"
sox -n -r 44100 -c 2 -b 16 "$work/a.wav" synth $((seconds + 10)) sine 440 vol -6dB
sox -n -r 44100 -c 2 -b 16 "$work/b.wav" synth $((seconds + 10)) pinknoise vol -30dB
sox -m "$work/a.wav" "$work/b.wav" "$work/music/tone.wav"

SESSION_SCREEN=1024x800x24
session_start "$work/session"
export QT_QPA_PLATFORM=xcb
unset ZAMVERO_AUDIO
echo "sound: ${ZAMVERO_TEST_SOUND_SERVER:-pulseaudio} null sink"

${BENCH_WRAPPER:-} "$bench" --play "$work/music/tone.wav" --seconds "$seconds" --rounds "$rounds"
