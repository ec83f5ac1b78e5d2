#!/usr/bin/env bash
# Screenshots of the real program for the documentation, taken on a display of
# its own (Xvfb) with a sound server of its own (null sink), both from
# tests/support/session.sh:
#   OUT/spectrum.png   the strip, unscaled, while a 440 Hz tone plays
#   OUT/playing.png    the main window while the tone plays, the strip off
#   OUT/about.png      the About and help window
#   OUT/movedialog.png the move dialog, opened by Shift+Ins
#   OUT/window.png     the main window with a scanned test folder (the source
#                      of the About window's picture)
#   docs/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:?build folder}
out=$(readlink -f "${2:?output folder}")
mkdir -p "$out"

work=$(mktemp -d)
. "$(dirname "$0")/../tests/support/session.sh"
session_on_exit='rm -rf "$work"'

# The program is copied so that its settings file lands in the work folder.
cp "$build/src/app/zamvero" "$work/zamvero"
music="$work/Тестовая папка"
mkdir -p "$music" "$work/Удаленные" "$work/Фонотека/Джаз" "$work/Фонотека/Классика" \
    "$work/Фонотека/Рок"
sox -n -r 44100 -c 2 -b 16 "$music/01 - Тон 440 Гц.wav" synth 60 sine 440 vol -6dB
sox -n -r 44100 -c 2 -b 16 "$music/02 - Качание частоты.wav" synth 8 sine 100:8000 vol -6dB
sox -n -r 44100 -c 2 -b 16 "$work/n.wav" synth 6 pinknoise vol -12dB
lame --quiet -b 128 --tt "Розовый шум" --ta "Zamvero" "$work/n.wav" "$music/03 - Розовый шум.mp3"
sox -n -r 44100 -c 2 -b 16 "$work/c.wav" synth 6 sine 262 sine 330 vol -9dB
oggenc -Q -o "$music/04 - Аккорд.ogg" "$work/c.wav"
for name in "Джаз - Утро" "Рок - Дорога" "Классика - Соната" "Демо-запись"; do
    cp "$music/02 - Качание частоты.wav" "$music/$name.wav"
done
printf 'EDir.Text=%s\r\nEDelDir.Text=%s\r\nEDirTo.Text=%s\r\n' \
    "$music" "$work/Удаленные" "$work/Фонотека" >"$work/ops.txt"

SESSION_SCREEN=1024x800x24
session_start "$work/session"
export QT_QPA_PLATFORM=xcb
unset ZAMVERO_AUDIO || true

key() {
    for k in "$@"; do
        xdotool key --clearmodifiers "$k"
        sleep 0.3
    done
}
window_shot() { # file, window id: the window cut out of the screen
    local id=$2
    eval "$(xdotool getwindowgeometry --shell "$id")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}

"$work/zamvero" >"$work/zamvero.log" 2>&1 &
session_track $!
# The caption changes on every tick (it shows the CPU load): found by class.
win=
for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --classname zamvero 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "screenshots.sh: no window" >&2; cat "$work/zamvero.log" >&2; exit 1; }
sleep 1
xdotool windowfocus --sync "$win"

# Focus starts in EDir: Tab, Tab to Button2 ("Сканировать"), Space scans.
key Tab Tab space
# The main window with the scanned test folder (the spectrum view still off).
sleep 0.5
key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab # on to the file list
key Down
sleep 0.5
window_shot "$out/window.png" "$win"

# The tone playing, the strip still off.
key Home Return
sleep 3
window_shot "$out/playing.png" "$win"

# Back to CBSpectrum and tick it; then on to the file list and play the tone.
xdotool windowfocus --sync "$win"
key shift+Tab shift+Tab # Button1, CBSpectrum (TBISpectrum is hidden)
key space
key Tab Tab Tab # Button1, TBISpectrum, LBFiles
key Home Return
sleep 4
# Unscaled view: a click on the picture shows its rows one to one.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 120)) $((Y + 320)) click 1
sleep 3
window_shot "$out/spectrum.png" "$win"

# The About and help window: Help is Button1, before TBISpectrum.
key shift+Tab shift+Tab
key space
sleep 1.5
about=$(xdotool search --onlyvisible --name "About\+Help" | head -1)
[ -n "$about" ] || { echo "screenshots.sh: no About window" >&2; exit 1; }
window_shot "$out/about.png" "$about"
key Return
sleep 0.5

# The move dialog: from Button1 on to the file list (the strip's track bar is
# shown now), then Shift+Ins with Shift held until Ins is released.
xdotool windowfocus --sync "$win"
key Tab Tab Home
xdotool keydown Shift_L key Insert keyup Shift_L
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name "^Перенос аудио-файлов" | head -1)
[ -n "$dialog" ] || { echo "screenshots.sh: no move dialog" >&2; exit 1; }
sleep 1
window_shot "$out/movedialog.png" "$dialog"
key Escape
echo "screenshots in $out"
