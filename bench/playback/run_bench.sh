#!/bin/sh
# The program's CPU time while it plays a 192 kbps MP3 with its window shown
# (spectrum off), against ffplay -nodisp -autoexit playing the same file into
# the same sink; the idle window's CPU load; and the median cost of one tick,
# measured inside the program (ZAMVERO_TICK_STATS) and by bench_tick.
#
# Usage: run_bench.sh ZAMVERO_BINARY BENCH_TICK_BINARY [SECONDS [ROUNDS]]
# Runs in a private session (tests/support/session.sh: Xvfb, a sound server
# chosen by ZAMVERO_TEST_SOUND_SERVER with one null sink). Needs Xvfb, pulseaudio
# or pipewire, pactl, parec, xdotool, sox, lame, ffplay and python3.
set -eu

APP_BINARY=$(readlink -f "$1")
BENCH_TICK=$(readlink -f "$2")
seconds=${3:-30}
rounds=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tests/support/session.sh"

work=$(mktemp -d /tmp/zamvero-bench-playback.XXXXXX)
session_on_exit='rm -rf "$work"'
session_start "$work"

# Music-like content: pink noise under a chord, so the encoder spends its bits.
mkdir -p "$work/music"
sox -n -r 44100 -c 2 -b 16 "$work/src.wav" synth "$seconds" pinknoise vol -14dB
sox -n -r 44100 -c 2 -b 16 "$work/chord.wav" synth "$seconds" sine 220 sine 277 vol -12dB
sox -m "$work/src.wav" "$work/chord.wav" "$work/mix.wav"
lame --quiet --cbr -b 192 "$work/mix.wav" "$work/music/bench.mp3"
rm -f "$work/src.wav" "$work/chord.wav" "$work/mix.wav"
file="$work/music/bench.mp3"

# CPU seconds (user + system) of a command run to its end.
child_cpu()
{
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL, check=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f" % (r.ru_utime + r.ru_stime))' "$@"
}

median()
{
    tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ff_list=""
app_list=""
idle_list=""
tick_play_list=""
tick_idle_list=""
r=1
while [ $r -le "$rounds" ]; do
    ff=$(child_cpu ffplay -nodisp -autoexit -loglevel quiet "$file")
    ff_list="$ff_list $ff"

    APP_ENV="ZAMVERO_TICK_STATS=1"
    app_start "$work" "$work/music"
    app_scan_and_select_first
    sleep 1
    c0=$(cpu_seconds "$app_pid")
    sleep "$seconds"
    c1=$(cpu_seconds "$app_pid")
    idle=$(echo "$c0 $c1 $seconds" | awk '{ printf "%.3f", ($2 - $1) / $3 * 100 }')
    idle_list="$idle_list $idle"

    parec --device="$SESSION_SINK.monitor" --file-format=wav "$work/rec.wav" &
    rec=$!
    c2=$(cpu_seconds "$app_pid")
    xdotool key KP_Enter
    sleep $((seconds + 1))
    c3=$(cpu_seconds "$app_pid")
    kill "$rec"
    wait "$rec" 2>/dev/null || true
    app=$(echo "$c2 $c3" | awk '{ printf "%.3f", $2 - $1 }')
    app_list="$app_list $app"
    app_exit
    rms=$(sox "$work/rec.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')

    tick_play=$(awk '/tick stats: playing/ { for (i = 1; i < NF; i++) if ($i == "median_us") print $(i + 1) }' "$work/app.err")
    tick_idle=$(awk '/tick stats: idle/ { for (i = 1; i < NF; i++) if ($i == "median_us") print $(i + 1) }' "$work/app.err")
    tick_play_list="$tick_play_list $tick_play"
    tick_idle_list="$tick_idle_list $tick_idle"
    echo "round $r: ffplay ${ff} s, zamvero playing ${app} s (sink RMS $rms), idle ${idle}% of a core, tick median playing ${tick_play} us idle ${tick_idle} us"
    r=$((r + 1))
done

ff_med=$(echo "$ff_list" | median)
app_med=$(echo "$app_list" | median)
idle_med=$(echo "$idle_list" | median)
echo
echo "192 kbps MP3, ${seconds} s, medians of $rounds rounds:"
echo "  ffplay -nodisp -autoexit     CPU ${ff_med} s"
echo "  zamvero window playing       CPU ${app_med} s"
echo "  ratio zamvero / ffplay       $(echo "$app_med $ff_med" | awk '{ printf "%.2f", $1 / $2 }')   (goal <= 1.0)"
echo "  idle window                  ${idle_med}% of one core   (goal < 0.5)"
echo "  tick median, in the program  playing $(echo "$tick_play_list" | median) us, idle $(echo "$tick_idle_list" | median) us"
echo
echo "bench_tick (offscreen, no-sound device, same file):"
QT_QPA_PLATFORM=offscreen ZAMVERO_AUDIO=none "$BENCH_TICK" "$file" 2>/dev/null
