#!/bin/sh
# The window checks of tst_screens on an X server (Xvfb) of each screen size,
# at each scale factor, as the program meets them under X11:
#   tests/main/screens_x11.sh PATH-TO-tst_screens
# Without a window manager windows have no frame; the program then fits them
# with room for one, as it does before any first showing.
test_binary=$1
here=$(cd "$(dirname "$0")" && pwd)
status=0
for screen in 1280x720 1366x768 1920x1080; do
    for scale in 1 1.25 1.5 2; do
        echo "=== X11 $screen at $scale"
        SESSION_SCREEN=${screen}x24 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
            ZAMVERO_AUDIO=none sh "$here/../support/with_session.sh" "$test_binary" \
            || status=1
    done
done
exit $status
