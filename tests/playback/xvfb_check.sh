#!/bin/bash
# The real window under Xvfb with a null sink of its own, driven by
# xdotool as a user would: Tab into the file list, Home, keypad Enter, keypad
# /, * and +, Space, Space, Esc. Checks what reaches the sink (recorded with
# parec) and that the position label, the position bar and the meters move on
# the screen; keeps the screenshots for a person to look at.
#
# Usage: xvfb_check.sh ZAMVERO_BINARY [OUTPUT_FOLDER]
# Needs Xvfb, pulseaudio or pipewire (ZAMVERO_TEST_SOUND_SERVER), pactl, parec,
# xdotool, sox, lame, ImageMagick. Not part of ctest: it takes about half a
# minute. The session comes from tests/support/session.sh.
set -eu

APP_BINARY=$(readlink -f "$1")
out=${2:-$(mktemp -d /tmp/zamvero-xvfb-check.XXXXXX)}
mkdir -p "$out"
out=$(readlink -f "$out")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/session.sh"

work=$(mktemp -d /tmp/zamvero-xvfb-work.XXXXXX)
session_on_exit='[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"'
session_start "$work"

mkdir -p "$work/music"
sox -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 120 sine 440 vol -6dB
sox -n -r 44100 -c 2 -b 16 "$work/b.wav" synth 10 sine 1000 vol -6dB
lame --quiet -b 192 "$work/a.wav" "$work/music/a_tone440.mp3"
lame --quiet -b 192 "$work/b.wav" "$work/music/b_tone1000.mp3"
rm -f "$work/a.wav" "$work/b.wav"

failures=0
check()
{
    if eval "$2"; then
        echo "ok   - $1"
    else
        echo "FAIL - $1"
        failures=$((failures + 1))
    fi
}

APP_ENV=""
app_start "$work" "$work/music"
app_scan_and_select_first
origin=$(xdotool getwindowgeometry "$app_window" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
wx=${origin% *}
wy=${origin#* }

shot() { import -window root "$out/$1.png"; }
# Crops of the control panel (window-relative places of Main.cpp's layout; the
# panel starts below the settings panel and the information panel, 97 + 97).
crop()
{
    convert "$out/$1.png" -crop "$3x$4+$((wx + $5))+$((wy + 194 + $6))" +repage "$work/$1-$2.png"
}
differ() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true)" != 0 ]; }

shot idle
parec --device="$SESSION_SINK.monitor" --file-format=wav "$work/rec.wav" &
rec=$!
t0=$(date +%s.%N)
stamp() { echo "$(date +%s.%N) $t0" | awk '{ printf "%.2f", $1 - $2 }'; }

sleep 0.5
xdotool key KP_Enter
t_play=$(stamp)
sleep 2.5
shot playing1
sleep 2
shot playing2
import -window "$app_window" "$out/playing-window.png" # the window alone, for the docs
xdotool key KP_Add # 120 s by 10: 12 s ahead, the stream follows
sleep 1
shot seek
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool key KP_Divide; done # volume 100 -> 50
t_half=$(stamp)
sleep 2
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool key KP_Multiply; done # back to 100
t_full=$(stamp)
sleep 2
xdotool key space
t_pause=$(stamp)
sleep 2
shot paused
xdotool key space
t_resume=$(stamp)
sleep 2
xdotool key Escape
t_stop=$(stamp)
sleep 1.5
shot stopped
kill "$rec"
wait "$rec" 2>/dev/null || true
app_exit

# What reached the sink, in one-second windows well inside each phase.
rms()
{
    sox "$work/rec.wav" -n trim "$1" "${2:-1}" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}
freq()
{
    # (sox estimates the frequency of one channel, not of interleaved ones)
    sox "$work/rec.wav" -n remix 1 trim "$1" 1 stat 2>&1 | awk '/Rough +frequency/ { print $3 }'
}
at() { echo "$1 $2" | awk '{ printf "%.2f", $1 + $2 }'; }
before=$(rms 0 0.4)
playing=$(rms "$(at "$t_play" 1)")
tone=$(freq "$(at "$t_play" 1)")
half=$(rms "$(at "$t_half" 0.7)")
full=$(rms "$(at "$t_full" 0.7)")
paused=$(rms "$(at "$t_pause" 0.7)")
resumed=$(rms "$(at "$t_resume" 0.7)")
stopped=$(rms "$(at "$t_stop" 0.5)")
echo "sink RMS: before $before, playing $playing (about $tone Hz), half volume $half, full $full, paused $paused, resumed $resumed, stopped $stopped"

gt() { echo "$1 $2" | awk '{ exit !($1 > $2) }'; }
check "silence before keypad Enter" "! gt $before 0.01"
check "the tone reaches the sink after keypad Enter" "gt $playing 0.3"
check "it is the 440 Hz file" "gt $tone 420 && gt 460 $tone"
check "keypad / ten times halves the amplitude" "gt $half 0.15 && gt 0.21 $half"
check "keypad * ten times restores it" "gt $full 0.3"
check "Space pauses" "! gt $paused 0.01"
check "Space again resumes" "gt $resumed 0.3"
check "Esc stops" "! gt $stopped 0.01"

crop idle meters 90 25 168 20
crop playing1 meters 90 25 168 20
crop playing1 position 60 20 406 22
crop playing2 position 60 20 406 22
crop playing1 bar 240 22 466 22
crop playing2 bar 240 22 466 22
crop seek bar 240 22 466 22
crop stopped position 60 20 406 22
crop idle position 60 20 406 22
check "the meters move while the file plays" "differ idle-meters playing1-meters"
check "the position label moves" "differ playing1-position playing2-position"
check "the position bar moves" "differ playing1-bar playing2-bar"
check "keypad + moves the bar" "differ playing2-bar seek-bar"
check "Esc empties the position label" "! differ idle-position stopped-position"

echo "screenshots in $out"
[ "$failures" = 0 ]
