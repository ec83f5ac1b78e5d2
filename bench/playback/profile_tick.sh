#!/usr/bin/env bash
# Instructions of one monitor tick that draws for the display, counted by
# callgrind (repeatable on a busy machine, where times are not): bench_tick
# --frames plays a test file in the program's window under Xvfb on the
# "no sound" device and runs ticks 20 ms apart; with ZAMVERO_TICK_STATS set
# each tick runs the layout and painting it caused before it returns, so the
# instructions of Timer1Timer are the tick's whole cost. Prints the
# instructions per tick with the spectrum view off and on, and the functions
# that cost most (callgrind_annotate, inclusive).
#
# Usage: bench/playback/profile_tick.sh BUILD_DIR [TICKS]
# Needs valgrind, Xvfb and sox.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:?usage: profile_tick.sh BUILD_DIR [TICKS]}")
ticks=${2:-300}
bench=$build/bench/playback/bench_tick
[ -x "$bench" ] || { echo "profile_tick.sh: $bench is not built" >&2; exit 1; }

# shellcheck source=../../tests/support/session.sh
. "$here/../../tests/support/session.sh"
work=$(mktemp -d /tmp/zamvero-profile-tick.XXXXXX)
session_on_exit='[ -z "${KEEP:-}" ] || cp "$work"/cg.* "$KEEP"/ 2>/dev/null; rm -rf "$work"'
session_start "$work" display || exit 1
export QT_QPA_PLATFORM=xcb ZAMVERO_AUDIO=none ZAMVERO_TICK_STATS=1

sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 60 pinknoise vol -14dB
sox -n -r 44100 -c 2 -b 16 "$work/chord.wav" synth 60 sine 220 sine 277 vol -12dB
sox -m "$work/noise.wav" "$work/chord.wav" "$work/tone.wav"

for mode in off on; do
    extra=()
    [ $mode = on ] && extra=(--spectrum)
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='TFormAF::Timer1Timer()' \
        --callgrind-out-file="$work/cg.$mode" "$bench" "$work/tone.wav" --frames "$ticks" \
        "${extra[@]}" >/dev/null 2>"$work/valgrind.$mode"
    ir=$(awk '/^summary:|^totals:/ { print $2; exit }' "$work/cg.$mode")
    echo "spectrum $mode: $ticks ticks, $ir instructions, $((ir / ticks)) per tick"
    grep 'tick stats: playing' "$work/valgrind.$mode" | sed 's/^/  /' || true
    callgrind_annotate --inclusive=yes "$work/cg.$mode" 2>/dev/null \
        | awk '/^-+$/ { dashes++; next } dashes >= 3 && NF' | head -n "${TOP:-25}" | sed 's/^/  /' || true
done
