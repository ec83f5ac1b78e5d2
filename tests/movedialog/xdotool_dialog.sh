#!/usr/bin/env bash
# A look at the move dialog in the real program: runs zamvero on its own Xvfb
# display, moves two real files with Shift+Ins, F-keys and Enter, checks the
# files on disk and keeps a screenshot of the open dialog.
#
# usage: xdotool_dialog.sh PATH-TO-ZAMVERO SCREENSHOT.png
# Needs Xvfb, xdotool, sox, lame and ImageMagick's import. Not run by ctest.
# The display comes from tests/support/session.sh; the program plays nothing.
set -euo pipefail
binary=$(readlink -f "${1:?usage: xdotool_dialog.sh ZAMVERO SHOT.png}")
shot=$(readlink -f "${2:?usage: xdotool_dialog.sh ZAMVERO SHOT.png}")

work=$(mktemp -d /tmp/zamvero-movedialog-XXXXXX)
. "$(dirname "$0")/../support/session.sh"
session_on_exit='rm -rf "$work"'

src=$work/src lib=$work/lib rej=$work/rejected app=$work/app
mkdir -p "$src" "$lib/Jazz" "$lib/pop" "$lib/Rock/Hard" "$lib/Rock/Soft" "$lib/.hidden" \
    "$rej" "$app"
sox -n -r 44100 -c 2 "$work/tone.wav" synth 4 sine 440 2>/dev/null
lame --quiet --tt "Song" --ta "The Band" --tl "Best Of" --ty 1999 "$work/tone.wav" "$src/a.mp3"
lame --quiet --tt "Other" --ta "The Band" --ty 2001 "$work/tone.wav" "$src/b.mp3"
echo "segments" > "$src/a.mp3.seg"
sum_a=$(sha256sum < "$src/a.mp3") sum_b=$(sha256sum < "$src/b.mp3")

cp "$binary" "$app/zamvero"
printf 'EDir.Text=%s\r\nEDelDir.Text=%s\r\nEDirTo.Text=%s\r\n' "$src" "$rej" "$lib" \
    > "$app/ops.txt"

session_start "$work/session" display
export ZAMVERO_AUDIO=none
unset QT_QPA_PLATFORM
"$app/zamvero" >"$work/zamvero.log" 2>&1 &
session_track $!
main=$(timeout 30 xdotool search --sync --onlyvisible --name "^Со[р]?тировка аудио" | head -1)
xdotool windowfocus --sync "$main"
sleep 1

key() { for k in "$@"; do xdotool key --clearmodifiers "$k"; sleep 0.5; done; }
# xdotool's "shift+Insert" arrives without Shift on a bare Xvfb: hold it.
shift_ins() { xdotool keydown Shift_L; sleep 0.2; xdotool key Insert; sleep 0.2; xdotool keyup Shift_L; }
# The source folder field has the focus: two tabs reach the scan button, ten
# more the file list. The list is sorted: a.mp3 before b.mp3.
key Tab Tab space
key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Home

# First use: F4 enters Rock, then F3 its first subfolder Hard.
shift_ins
sleep 1
timeout 20 xdotool search --sync --onlyvisible --name "^Перенос аудио-файлов" >/dev/null
key F4
import -window root "$shot"
key F3
key Return
sleep 1
# The release of Enter reached the main window, which plays the next entry.
import -window root "$work/after-first.png"

# Second use: the list starts at the library root again; F3 enters pop. The
# name is typed over the proposal.
shift_ins
sleep 1
key F3 ctrl+a
xdotool type --delay 50 "AC/DC: Live?"
sleep 0.5
import -window root "$work/second.png"
key Return
sleep 1

fail=0
check() { if [ -f "$1" ] && [ "$(sha256sum < "$1")" = "$2" ]; then echo "ok: $1"; else echo "MISSING: $1"; fail=1; fi; }
check "$lib/Rock/Hard/1999 Best Of The Band Song.mp3" "$sum_a"
[ -f "$lib/Rock/Hard/1999 Best Of The Band Song.mp3.seg" ] && echo "ok: companion" \
    || { echo "MISSING: companion"; fail=1; }
check "$lib/pop/AC DC Live.mp3" "$sum_b"
[ -z "$(find "$src" -type f)" ] && echo "ok: source folder empty" \
    || { echo "LEFT: $(find "$src" -type f)"; fail=1; }
cp "$work/second.png" "${shot%.png}-second.png"
cp "$work/after-first.png" "${shot%.png}-after-first.png"
exit $fail
