#!/bin/sh
# Runs inside the clean Debian 12 of chroot_install.sh, on a session bus of
# its own (dbus-run-session): starts the installed program without a display
# or a sound server, waits until it is the player on the bus (its window and
# message loop are up by then), asks it over the bus to quit, and checks that
# it ended with exit code 0 and saved its settings in the user's
# configuration folder, as an installed program does.
set -eu
export QT_QPA_PLATFORM=offscreen ZAMVERO_AUDIO=none XDG_RUNTIME_DIR=/tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
rm -rf "$HOME/.config/zamvero"
mkdir -p /tmp/inbox
zamvero /tmp/inbox >/tmp/zamvero.log 2>&1 &
pid=$!
name=org.mpris.MediaPlayer2.zamvero
on_bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:$name 2>/dev/null | grep -q 'boolean true'
}
# Waits for the name for as long as the program runs; 120 s bounds a hang.
tries=0
until on_bus; do
    if ! kill -0 $pid 2>/dev/null; then
        cat /tmp/zamvero.log
        echo "FAILED the installed program ended before it was on the bus"
        exit 1
    fi
    tries=$((tries + 1))
    if [ $tries -gt 1200 ]; then
        cat /tmp/zamvero.log
        kill $pid
        echo "FAILED the installed program was not on the bus after 120 s"
        exit 1
    fi
    sleep 0.1
done
echo "ok     the installed program started (offscreen, no sound server) and is $name"
dbus-send --session --print-reply --dest=$name /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null
rc=0
wait $pid || rc=$?
if [ $rc != 0 ]; then
    cat /tmp/zamvero.log
    echo "FAILED the installed program quit with exit code $rc"
    exit 1
fi
echo "ok     the installed program quit with exit code 0 when the bus asked"
grep -q '^EDir.Text=/tmp/inbox' "$HOME/.config/zamvero/ops.txt" 2>/dev/null || {
    cat /tmp/zamvero.log
    echo "FAILED the installed program did not save the source folder in ~/.config/zamvero/ops.txt"
    exit 1
}
echo "ok     the installed program saved its settings in ~/.config/zamvero/ops.txt"
