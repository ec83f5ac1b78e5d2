#!/bin/sh
# The Debian package as a desktop sees it: builds it with cpack from the build
# folder, unpacks it with dpkg-deb (no install into this machine) and checks
# the files it installs: the desktop entry (desktop-file-validate; Exec with
# %f, MimeType, never a URL scheme handler), the AppStream metadata
# (appstreamcli validate), the icon in the sizes desktops ask for, and no
# maintainer script that would make Zamvero a default player.
#
# usage: package_check.sh BUILD_FOLDER
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/zamvero-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED $*" >&2
    exit 1
}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) \
    || { tail -n 30 "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/zamvero_*.deb)
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
echo "ok     built and unpacked $(basename "$deb")"

share=$work/root/usr/share
entry=$share/applications/zamvero.desktop
metainfo=$share/metainfo/zamvero.metainfo.xml
[ -x "$work/root/usr/bin/zamvero" ] || fail "no /usr/bin/zamvero"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the desktop entry"
echo "ok     desktop-file-validate passes the installed desktop entry"
grep -qx 'Exec=zamvero %f' "$entry" || fail "the desktop entry's Exec is not 'zamvero %f'"
grep -qx 'MimeType=inode/directory;audio/mpeg;audio/x-wav;audio/ogg;' "$entry" \
    || fail "the desktop entry's MimeType is not the folder and the three file types"
! grep -q 'x-scheme-handler' "$entry" || fail "the desktop entry claims a URL scheme"
echo "ok     Exec takes a path and MimeType offers folders and the three file types"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refuses the metadata"
echo "ok     appstreamcli validate passes the installed metadata"
grep -q '<launchable type="desktop-id">zamvero.desktop</launchable>' "$metainfo" \
    || fail "the metadata does not launch the installed desktop entry"
for icon in scalable/apps/zamvero.svg 48x48/apps/zamvero.png 256x256/apps/zamvero.png; do
    [ -s "$share/icons/hicolor/$icon" ] || fail "no icon $icon"
done
for size in 48 256; do
    # Width and height from the PNG's header chunk.
    python3 -c 'import struct, sys
head = open(sys.argv[1], "rb").read(24)
sys.exit(not (head[:8] == b"\x89PNG\r\n\x1a\n"
              and struct.unpack(">II", head[16:24]) == (int(sys.argv[2]),) * 2))' \
        "$share/icons/hicolor/${size}x$size/apps/zamvero.png" $size \
        || fail "the $size px icon is not a $size px PNG"
done
echo "ok     the icon is installed scalable, 48 and 256 px"
if grep -qs 'xdg-mime' "$work"/control/*; then
    fail "a maintainer script runs xdg-mime"
fi
echo "ok     no maintainer script makes Zamvero a default player"
echo "all checks passed"
