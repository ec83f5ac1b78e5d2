#!/usr/bin/env bash
# Runs bench_spectrum against a real window and real sound output: a display
# of its own under Xvfb, a PulseAudio server of its own with a null sink, and
# a test tone 10 s longer than the playing time (440 Hz over quiet pink noise,
# so every bin moves).
#   bench/spectrum/run_bench.sh BUILD_DIR [SECONDS] [ROUNDS] [DISPLAY_NUMBER]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-30}
rounds=${3:-1}
display=${4:-94}
bench="$build/bench/spectrum/bench_spectrum"
[ -x "$bench" ] || { echo "run_bench.sh: $bench is not built" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/music" "$work/runtime"
chmod 700 "$work/runtime"
sox -n -r 44100 -c 2 -b 16 "$work/a.wav" synth $((seconds + 10)) sine 440 vol -6dB
sox -n -r 44100 -c 2 -b 16 "$work/b.wav" synth $((seconds + 10)) pinknoise vol -30dB
sox -m "$work/a.wav" "$work/b.wav" "$work/music/tone.wav"

Xvfb ":$display" -screen 0 1024x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb

export XDG_RUNTIME_DIR="$work/runtime" PULSE_RUNTIME_PATH="$work/runtime/pulse"
export HOME="$work"
if pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=false \
    -L "module-null-sink sink_name=bench norewinds=1" \
    -L "module-native-protocol-unix" >"$work/pulse.log" 2>&1 &
then
    pids+=($!)
fi
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
if pactl info >/dev/null 2>&1; then
    pactl set-default-sink bench
    echo "sound: PulseAudio null sink"
else
    echo "sound: no PulseAudio server, using ZAMVERO_AUDIO=none"
    export ZAMVERO_AUDIO=none
fi
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

${BENCH_WRAPPER:-} "$bench" --play "$work/music/tone.wav" --seconds "$seconds" --rounds "$rounds"
