#!/usr/bin/env bash
# The program's window playing a 192 kbps MP3 into a private null sink under
# Xvfb, beside the players a user would pick instead, all measured in the same
# run and the same session (tests/support/session.sh):
#   zamvero, strip off      the window playing, spectrum view off
#   zamvero, strip on       the same with the spectrum view ticked
#   zamvero, idle           the window with a file selected, nothing playing
#   mpg123 -o pulse         a player without a window
#   ffplay -nodisp          the same, with ffmpeg's decoder
# and, when installed, the graphical players (each also idle, nothing
# playing) and ffplay's own spectrum window:
#   audacious, qmmp, ffplay -showmode rdft
# Each process's CPU time (user + system, all threads) is read from 2 s to
# 22 s after its play starts, so start-up is left out; an idle window is read
# over 20 s. Prints every round, the medians, and the ratios the program keeps
# to. A reference build of the program (REFERENCE=/path/to/zamvero, e.g. the
# commit before a change) is measured in the same rounds beside it.
#
# Then one more run of the window in each mode with ZAMVERO_TICK_STATS set
# gives the per-tick breakdown: the tick's own work (monitor), the layout and
# the painting it caused, mean and median microseconds a tick.
#
# Usage: bench/playback/run_bench.sh ZAMVERO_BINARY [ROUNDS]
#   (`ninja bench_playback` runs it on the build's program, 3 rounds)
# Needs Xvfb, pulseaudio, pactl, xdotool, sox, lame, mpg123, ffplay, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zamvero=$(readlink -f "${1:?usage: run_bench.sh ZAMVERO_BINARY [ROUNDS]}")
rounds=${2:-3}
reference=${REFERENCE:+$(readlink -f "$REFERENCE")}

kSkip=2
kMeasure=20
kFileSeconds=26

# shellcheck source=../../tests/support/session.sh
. "$here/../../tests/support/session.sh"
work=$(mktemp -d /tmp/zamvero-bench-playback.XXXXXX)
player=""
session_on_exit='[ -z "$player" ] || { kill "$player"; wait "$player"; } 2>/dev/null; rm -rf "$work"'
session_start "$work" || exit 1
# Every player goes to the session's sound server through libpulse.
export SDL_AUDIODRIVER=pulseaudio
unset ZAMVERO_AUDIO

# Pink noise under a chord, so the encoder spends its bits as on music.
mkdir -p "$work/music"
sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth $kFileSeconds pinknoise vol -14dB
sox -n -r 44100 -c 2 -b 16 "$work/chord.wav" synth $kFileSeconds sine 220 sine 277 vol -12dB
sox -m "$work/noise.wav" "$work/chord.wav" "$work/mix.wav"
lame --quiet --cbr -b 192 "$work/mix.wav" "$work/music/bench.mp3"
rm -f "$work/noise.wav" "$work/chord.wav" "$work/mix.wav"
song=$work/music/bench.mp3

# Waits up to ten seconds for a stream to reach the sound server: a player's
# start-up (a graphical player may take seconds) is not measured.
wait_playing() {
    local tries=0
    until [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; do
        tries=$((tries + 1))
        [ $tries -gt 100 ] && { echo "run_bench.sh: no stream reached the sound server" >&2; return 0; }
        sleep 0.1
    done
}

# CPU seconds of pid over the measured window into $cpu; play started just now.
measure() {
    local pid=$1 before after
    sleep $kSkip
    before=$(cpu_seconds "$pid")
    sleep $kMeasure
    after=$(cpu_seconds "$pid")
    cpu=$(echo "$before $after" | awk '{ printf "%.2f", $2 - $1 }')
}

# A peer: started with its arguments, measured into $cpu, stopped. With
# "idle" first it is measured from 3 s after its start for 20 s instead.
peer() {
    local idle=0
    [ "$1" = idle ] && { idle=1; shift; }
    "$@" >/dev/null 2>&1 </dev/null &
    player=$!
    if [ $idle = 1 ]; then
        sleep 1
    else
        wait_playing
    fi
    measure "$player"
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    player=""
}

# The program from a folder of its own whose settings name the music folder:
# scan, select the first entry, optionally tick the spectrum view, then Enter
# plays (or nothing, for idle); measured into $cpu, ended by its Exit button.
# TICK_STATS=1 runs it with the tick statistics, kept in $work/stats.
run_zamvero() {
    local binary=$1 mode=$2
    rm -rf "$work/app"
    APP_ENV="${TICK_STATS:+ZAMVERO_TICK_STATS=1}" APP_BINARY=$binary app_start "$work" "$work/music"
    app_scan_and_select_first
    if [ "$mode" = on ]; then
        # The check box sits at a fixed place in the settings panel; after the
        # click three Tabs (Help, brightness) lead back to the list.
        xdotool mousemove --window "$app_window" 420 53 click 1
        sleep 0.3
        xdotool key --delay 40 Tab Tab Tab
    fi
    sleep 1
    if [ "$mode" = idle ]; then
        sleep 1
    else
        xdotool key KP_Enter
        wait_playing
    fi
    measure "$app_pid"
    app_exit
    [ -z "${TICK_STATS:-}" ] || cp "$work/app.err" "$work/stats"
}

fresh_config() {
    rm -rf "$XDG_CONFIG_HOME/audacious" "$HOME/.qmmp"
    mkdir -p "$HOME/.qmmp"
    printf '[Output]\ncurrent_plugin=pulse\n' >"$HOME/.qmmp/qmmprc"
}

median() {
    tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) printf "%.2f", v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

names=("zamvero, strip off" "zamvero, strip on" "zamvero, idle")
if [ -n "$reference" ]; then
    names+=("reference, strip off" "reference, strip on" "reference, idle")
fi
names+=("mpg123 -o pulse" "ffplay -nodisp")
have() { command -v "$1" >/dev/null 2>&1; }
if have audacious; then names+=("audacious" "audacious, idle"); fi
if have qmmp; then names+=("qmmp" "qmmp, idle"); fi
names+=("ffplay -showmode rdft")

declare -A figures
for ((round = 1; round <= rounds; ++round)); do
    line="round $round:"
    for name in "${names[@]}"; do
        case $name in
        "zamvero, strip off") run_zamvero "$zamvero" off ;;
        "zamvero, strip on") run_zamvero "$zamvero" on ;;
        "zamvero, idle") run_zamvero "$zamvero" idle ;;
        "reference, strip off") run_zamvero "$reference" off ;;
        "reference, strip on") run_zamvero "$reference" on ;;
        "reference, idle") run_zamvero "$reference" idle ;;
        "mpg123 -o pulse") peer mpg123 -q -o pulse "$song" ;;
        "ffplay -nodisp") peer ffplay -nodisp -loglevel quiet "$song" ;;
        "ffplay -showmode rdft") peer ffplay -showmode rdft -x 680 -y 512 -loglevel quiet "$song" ;;
        # The graphical players with their windows, each on a fresh
        # configuration in the session (qmmp told to use the sound server,
        # as it would otherwise try ALSA first).
        "audacious") fresh_config; peer audacious "$song" ;;
        "audacious, idle") fresh_config; peer idle audacious ;;
        "qmmp") fresh_config; peer qmmp "$song" ;;
        "qmmp, idle") fresh_config; peer idle qmmp ;;
        esac
        figures[$name]="${figures[$name]:-} $cpu"
        line="$line $cpu"
    done
    echo "round $round: $(for n in "${names[@]}"; do printf '%s %s; ' "$n" \
        "$(echo "${figures[$n]}" | awk '{ print $NF }')"; done)"
done

echo
echo "CPU seconds from ${kSkip} s to $((kSkip + kMeasure)) s after play starts (idle: 20 s" \
    "with nothing playing), 192 kbps MP3, median of $rounds rounds:"
declare -A med
for name in "${names[@]}"; do
    med[$name]=$(echo "${figures[$name]}" | median)
    printf '  %-24s %6s s   (%s)\n' "$name" "${med[$name]}" "${figures[$name]# }"
done
ratio() { echo "$1 $2" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else print "n/a" }'; }
echo
echo "  zamvero strip off / ffplay -nodisp:          $(ratio "${med[zamvero, strip off]}" \
    "${med[ffplay -nodisp]}")"
echo "  zamvero strip off / mpg123:                  $(ratio "${med[zamvero, strip off]}" \
    "${med[mpg123 -o pulse]}")"
if [ -n "$reference" ]; then
    echo "  zamvero strip off / reference strip off:     $(ratio "${med[zamvero, strip off]}" \
        "${med[reference, strip off]}")   (goal <= 1)"
fi
lighter=""
for p in audacious qmmp; do
    [ -n "${med[$p]:-}" ] || continue
    if [ -z "$lighter" ] || awk -v a="${med[$p]}" -v b="${med[$lighter]}" 'BEGIN { exit !(a < b) }'; then
        lighter=$p
    fi
done
if [ -n "$lighter" ]; then
    echo "  zamvero strip off / $lighter (the lighter graphical player): $(ratio \
        "${med[zamvero, strip off]}" "${med[$lighter]}")   (goal <= 0.8)"
fi
if [ -n "${med[audacious, idle]:-}" ]; then
    echo "  zamvero idle / audacious idle:               $(ratio "${med[zamvero, idle]}" \
        "${med[audacious, idle]}")   (goal <= 1)"
fi
echo "  zamvero strip on / ffplay -showmode rdft:    $(ratio "${med[zamvero, strip on]}" \
    "${med[ffplay -showmode rdft]}")   (goal <= 0.25)"

# The per-tick breakdown, one run in each mode.
echo
echo "Per tick, from the program's own statistics (ZAMVERO_TICK_STATS), microseconds:"
breakdown() {
    awk -v kind="$2" -v label="$1" '$0 ~ "tick stats: " kind " " {
        for (i = 1; i < NF; i++) v[$i] = $(i + 1)
        printf "  %-22s %6d ticks  mean %7s = monitor %6s + layout %6s + painting %6s   median %6s (%s + %s + %s)\n",
            label, v["ticks"], v["mean_us"], v["monitor_mean_us"], v["layout_mean_us"],
            v["painting_mean_us"], v["median_us"], v["monitor_median_us"], v["layout_median_us"],
            v["painting_median_us"] }' "$work/stats"
}
for binary_name in zamvero ${reference:+reference}; do
    binary=$zamvero
    [ "$binary_name" = reference ] && binary=$reference
    for mode in off on idle; do
        TICK_STATS=1 run_zamvero "$binary" "$mode"
        if [ "$mode" = idle ]; then
            breakdown "$binary_name, idle" idle
        else
            breakdown "$binary_name, strip $mode" playing
        fi
    done
done
