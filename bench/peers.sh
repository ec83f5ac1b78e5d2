#!/usr/bin/env bash
# Zamvero's CPU budget against the players a user would pick instead. One MP3
# of music-like sound plays into the session's null sink under the session's
# Xvfb, in turn by:
#   zamvero, strip off      the window playing, spectrum view off
#   zamvero, strip on       the same with the spectrum view ticked
#   mpg123 -o pulse         a player without a window
#   ffplay -nodisp          the same, with ffmpeg's decoder
#   ffplay -showmode rdft   ffplay's own spectrum window, 680 x 512
# Each process's CPU time (user + system, all threads) is read from 2 s to 22 s
# after its play starts, so start-up is left out. Prints the median of the
# rounds and the two budgets:
#   zamvero without the strip / ffplay -nodisp        at most 1
#   zamvero with the strip / ffplay -showmode rdft    at most 0.3
#
# Usage: bench/peers.sh BUILD_DIR [ROUNDS]   (BUILD_DIR holds src/app/zamvero)
# Runs in a private session (tests/support/session.sh); needs xdotool, sox,
# lame, mpg123 and ffplay (build.sh's test packages).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:?usage: bench/peers.sh BUILD_DIR [ROUNDS]}")
rounds=${2:-3}
zamvero=$build/src/app/zamvero
[ -x "$zamvero" ] || { echo "peers.sh: $zamvero is not built" >&2; exit 1; }

# Measured window: from 2 s to 22 s after play starts. The file outlasts it.
kSkip=2
kMeasure=20
kFileSeconds=24

# shellcheck source=../tests/support/session.sh
. "$here/../tests/support/session.sh"
work=$(mktemp -d /tmp/zamvero-peers.XXXXXX)
player=""
# After the session's own processes: a peer still running, then the folder.
session_on_exit='[ -z "$player" ] || { kill "$player"; wait "$player"; } 2>/dev/null; rm -rf "$work"'
session_start "$work" || exit 1
# Every player goes to the session's sound server through libpulse.
export SDL_AUDIODRIVER=pulseaudio

# Pink noise under a chord, so the encoder spends its bits as on music.
mkdir -p "$work/music"
sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth $kFileSeconds pinknoise vol -14dB
sox -n -r 44100 -c 2 -b 16 "$work/chord.wav" synth $kFileSeconds sine 220 sine 277 vol -12dB
sox -m "$work/noise.wav" "$work/chord.wav" "$work/mix.wav"
lame --quiet --cbr -b 192 "$work/mix.wav" "$work/music/peers.mp3"
rm -f "$work/noise.wav" "$work/chord.wav" "$work/mix.wav"
song=$work/music/peers.mp3

# CPU seconds of pid over the measured window into $cpu; play started just now.
measure() {
    local pid=$1 before after
    sleep $kSkip
    before=$(cpu_seconds "$pid")
    sleep $kMeasure
    after=$(cpu_seconds "$pid")
    cpu=$(echo "$before $after" | awk '{ printf "%.2f", $2 - $1 }')
}

# A peer player: started with the file, measured into $cpu, stopped.
peer() {
    "$@" >/dev/null 2>&1 </dev/null &
    player=$!
    measure "$player"
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    player=""
}

# Zamvero from a folder of its own whose settings name the music folder: scan,
# select the first entry, optionally tick the spectrum view, then Enter plays;
# measured into $cpu, then ended by its Exit button.
zamvero() {
    rm -rf "$work/app"
    APP_ENV="" APP_BINARY=$zamvero app_start "$work" "$work/music"
    app_scan_and_select_first
    if [ "$1" = on ]; then
        # The check box sits at a fixed place in the settings panel; after the
        # click three Tabs (Help, brightness) lead back to the list.
        xdotool mousemove --window "$app_window" 420 53 click 1
        sleep 0.3
        xdotool key --delay 40 Tab Tab Tab
    fi
    sleep 1
    xdotool key KP_Enter
    measure "$app_pid"
    app_exit
}

median() {
    tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) printf "%.2f", v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

names=("zamvero, strip off" "zamvero, strip on" "mpg123 -o pulse" "ffplay -nodisp"
    "ffplay -showmode rdft")
declare -A figures
for ((round = 1; round <= rounds; ++round)); do
    line="round $round:"
    for name in "${names[@]}"; do
        case $name in
        "zamvero, strip off") zamvero off ;;
        "zamvero, strip on") zamvero on ;;
        "mpg123 -o pulse") peer mpg123 -q -o pulse "$song" ;;
        "ffplay -nodisp") peer ffplay -nodisp -loglevel quiet "$song" ;;
        "ffplay -showmode rdft") peer ffplay -showmode rdft -x 680 -y 512 -loglevel quiet "$song" ;;
        esac
        figures[$name]="${figures[$name]:-} $cpu"
        line="$line $cpu"
    done
    echo "$line   (${names[*]})"
done

echo
echo "CPU seconds from ${kSkip} s to $((kSkip + kMeasure)) s after play starts," \
    "192 kbps MP3, median of $rounds rounds:"
declare -A med
for name in "${names[@]}"; do
    med[$name]=$(echo "${figures[$name]}" | median)
    printf '  %-24s %6s s   (%s)\n' "$name" "${med[$name]}" "${figures[$name]# }"
done
ratio() { echo "$1 $2" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else print "n/a" }'; }
echo
echo "  zamvero strip off / ffplay -nodisp:         $(ratio "${med[zamvero, strip off]}" \
    "${med[ffplay -nodisp]}")   (goal <= 1)"
echo "  zamvero strip on / ffplay -showmode rdft:   $(ratio "${med[zamvero, strip on]}" \
    "${med[ffplay -showmode rdft]}")   (goal <= 0.3)"
