#!/bin/sh
# The Debian package installed as a user installs it, on a clean Debian 12: the
# package is built with cpack from the build folder and installed with apt into
# a fresh minimal bookworm (debootstrap --variant=minbase), so apt must resolve
# every library the program needs from the package's Depends alone. Then, on
# the installed system:
#   - dpkg -L lists the desktop entry, the AppStream metadata and the icons;
#   - desktop-file-validate and appstreamcli validate --no-net pass the
#     installed files (this machine's tools on the chroot's paths);
#   - zamvero --help exits 0;
#   - the program starts without a display or a sound server
#     (QT_QPA_PLATFORM=offscreen, ZAMVERO_AUDIO=none), appears on a session
#     bus of its own, quits when the bus asks it to, with exit code 0, and has
#     saved its settings in the user's configuration folder.
#
# The minimal system is made once from the Debian mirror that apt on this
# machine uses (ZAMVERO_DEBIAN_MIRROR names another) and kept as a tarball in a cache folder that outlives the build
# folder (ZAMVERO_CHROOT_CACHE, else $XDG_CACHE_HOME/zamvero, else
# ~/.cache/zamvero), together with the packages apt downloaded into it: a later
# run unpacks it and installs from the cache in seconds. The tarball is made
# anew once it is older than 30 days (its package lists are then stale).
#
# Needs root (debootstrap, chroot, mount). Everything that mounts runs in a
# mount and process namespace of its own (unshare): the chroot's /proc and
# /dev never show in this machine's mount table, and they go with the
# namespace however the run ends. The chroot itself lives in the build folder
# and is removed at the end.
#
# Exit 77 (skipped, with the reason on the last line) without root, without
# debootstrap or unshare, when apt's sources name no Debian 12 mirror, or when
# the mirror cannot be reached for what the cache does not hold (a cached
# system installs from the cached packages without the mirror).
#
# usage: chroot_install.sh BUILD_FOLDER
set -eu
SKIP=77
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIPPED the .deb was not installed in a clean Debian 12: $*"
    exit $SKIP
}
fail() {
    echo "FAILED $*" >&2
    exit 1
}

# ---------------------------------------------------------------------------
# Inside the namespace: chroot_install.sh --inside ROOT WORK DEB TARBALL ARCHIVES
if [ "${1:-}" = --inside ]; then
    root=$2 work=$3 deb=$4 tarball=$5 archives=$6
    # The namespace's mounts go with it; these umounts tidy up a run that
    # ends normally or on an error.
    trap 'umount -l "$root/proc" 2>/dev/null || :; umount -l "$root/dev" 2>/dev/null || :' EXIT
    trap 'exit 1' HUP INT TERM
    mkdir -p "$root"
    tar -C "$root" -xzf "$tarball"
    echo "ok     unpacked the minimal Debian 12 from $(basename "$tarball")"
    # A throwaway system: dpkg need not sync every file it writes (the install
    # takes half the time).
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/zamvero-test-unsafe-io"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
    apt_get() {
        in_root apt-get -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root "$@"
    }
    # Fresh package lists when the mirror answers; the tarball's lists
    # otherwise (the packages then come from the cache).
    apt_get update -qq >"$work/update.log" 2>&1 || echo "note   apt-get update failed; the tarball's package lists are used"
    cp "$deb" "$root/tmp/"
    find "$archives" -maxdepth 1 -name '*.deb' -exec cp {} "$root/var/cache/apt/archives/" \;
    name=$(basename "$deb")
    # Recommends stay out: only Depends must make the program run.
    if ! apt_get install -y --no-install-recommends "/tmp/$name" >"$work/install.log" 2>&1; then
        tail -n 40 "$work/install.log" >&2
        if grep -Eq 'Temporary failure resolving|Could not resolve|Failed to fetch|Unable to fetch|Connection (timed out|refused)' "$work/install.log" \
            && ! grep -q 'unmet dependencies' "$work/install.log"; then
            echo "SKIPPED the .deb was not installed in a clean Debian 12: the mirror stopped answering while apt downloaded its dependencies"
            exit $SKIP
        fi
        fail "apt could not install $name into a clean Debian 12"
    fi
    # What apt downloaded serves the next run.
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n {} "$archives/" \;
    echo "ok     apt installed $name and its dependencies into a clean Debian 12"
    # shellcheck disable=SC2016
    in_root dpkg-query -W -f='${Status}\n' zamvero | grep -q 'install ok installed' \
        || fail "dpkg does not list zamvero as installed"

    listed=$(in_root dpkg -L zamvero)
    for f in /usr/bin/zamvero /usr/share/applications/zamvero.desktop \
        /usr/share/metainfo/zamvero.metainfo.xml /usr/share/icons/hicolor/scalable/apps/zamvero.svg \
        /usr/share/icons/hicolor/48x48/apps/zamvero.png \
        /usr/share/icons/hicolor/256x256/apps/zamvero.png; do
        printf '%s\n' "$listed" | grep -qx "$f" || fail "dpkg -L zamvero does not list $f"
        [ -s "$root$f" ] || fail "$f is listed but not installed"
    done
    echo "ok     dpkg -L zamvero lists the program, the desktop entry, the metadata and the icons"

    desktop-file-validate "$root/usr/share/applications/zamvero.desktop" \
        || fail "desktop-file-validate refuses the installed desktop entry"
    echo "ok     desktop-file-validate passes the installed desktop entry"
    appstreamcli validate --no-net "$root/usr/share/metainfo/zamvero.metainfo.xml" \
        || fail "appstreamcli refuses the installed metadata"
    echo "ok     appstreamcli validate --no-net passes the installed metadata"

    in_root zamvero --help >"$work/help.txt" 2>&1 || {
        cat "$work/help.txt" >&2
        fail "zamvero --help did not exit 0 on the clean system"
    }
    grep -q 'PATH' "$work/help.txt" || fail "zamvero --help printed no usage: $(cat "$work/help.txt")"
    echo "ok     zamvero --help exits 0 on the clean system"

    # A session bus for the start and the quit (the test's own tools, installed
    # after the package so that they cannot stand in for a missing Depends).
    apt_get install -y --no-install-recommends dbus-daemon dbus-bin >"$work/dbus.log" 2>&1 || {
        tail -n 20 "$work/dbus.log" >&2
        fail "apt could not install dbus-daemon into the chroot for the start check"
    }
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n {} "$archives/" \;
    cp "$here/chroot_start.sh" "$root/tmp/"
    if ! in_root dbus-run-session -- sh /tmp/chroot_start.sh >"$work/start.log" 2>&1; then
        cat "$work/start.log" >&2
        fail "the installed program did not start and quit on the clean system"
    fi
    cat "$work/start.log"
    exit 0
fi

# ---------------------------------------------------------------------------
# Outside: the checks that decide a skip, the package, the tarball, then the
# namespace.
[ $# = 1 ] || { echo "usage: $0 BUILD_FOLDER" >&2; exit 2; }
build=$(cd "$1" && pwd)
[ "$(id -u)" = 0 ] || skip "debootstrap, chroot and mount need root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (apt-get install debootstrap)"
command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
unshare --mount --pid --fork true 2>/dev/null || skip "this machine allows no mount namespace (unshare)"

# The Debian 12 suites of apt's sources on this machine, as "URI SUITE" lines,
# from one-line (sources.list) and deb822 (.sources) files alike.
apt_sources() {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" { print $2, $3 }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'function flush() {
                 if (enabled && types ~ /(^| )deb( |$)/)
                     for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j]
                 types = ""; nu = ns = 0; enabled = 1
             }
             BEGIN { enabled = 1 }
             /^[ \t]*#/ { next }
             /^[ \t]*$/ { flush(); next }
             tolower($1) == "types:" { types = $0; sub(/^[^:]*:/, "", types) }
             tolower($1) == "uris:" { for (i = 2; i <= NF; i++) u[++nu] = $i }
             tolower($1) == "suites:" { for (i = 2; i <= NF; i++) s[++ns] = $i }
             tolower($1) == "enabled:" && tolower($2) == "no" { enabled = 0 }
             END { flush() }' "$f"
    done
}
if [ -n "${ZAMVERO_DEBIAN_MIRROR:-}" ]; then
    # A mirror of one's own (a local one, or another near by).
    sources=$(printf '%s bookworm\n%s bookworm-updates\n' "$ZAMVERO_DEBIAN_MIRROR" \
        "$ZAMVERO_DEBIAN_MIRROR")
else
    sources=$(apt_sources | awk '$2 ~ /^bookworm(-updates|-security)?$/' | sed 's:/*  *: :' | sort -u)
fi
mirror=$(printf '%s\n' "$sources" | awk '$2 == "bookworm" { print $1; exit }')
[ -n "$mirror" ] || skip "apt's sources on this machine name no Debian 12 (bookworm) mirror"
printf '%s\n' "$sources" | sed 's/^/note   apt source: /'

cache=${ZAMVERO_CHROOT_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/zamvero}
if ! mkdir -p "$cache/archives" 2>/dev/null; then
    cache=$build/chroot-cache
    mkdir -p "$cache/archives"
fi
# One run at a time uses the cache (the build folders of several clones share
# it): the others wait here rather than make the system too.
exec 9>"$cache/lock"
flock 9
key=$(printf '%s\n' "$sources" | md5sum | cut -c1-12)
tarball=$cache/bookworm-minbase-$key.tar.gz

# The mirror must answer to make the system; a cached one installs from the
# cached packages when it does not. Reached through apt's own downloader,
# with apt's proxy settings.
fresh=
if [ -f "$tarball" ] && [ -n "$(find "$tarball" -mtime -30)" ]; then
    fresh=yes
else
    probe=$(mktemp)
    if ! timeout 60 /usr/lib/apt/apt-helper download-file "$mirror/dists/bookworm/Release" \
        "$probe" >/dev/null 2>&1; then
        rm -f "$probe"
        skip "the Debian mirror $mirror does not answer"
    fi
    rm -f "$probe"
fi

work=$build/chroot-install
# No mount of an earlier run can be left in this namespace (they were all
# made in namespaces that are gone); make sure before removing anything.
if grep -q " $work/" /proc/self/mounts; then
    fail "something is mounted under $work; unmount it first"
fi
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) \
    || { tail -n 30 "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/zamvero_*.deb)
echo "ok     built $(basename "$deb")"

if [ -n "$fresh" ]; then
    echo "ok     the minimal Debian 12 is cached: $tarball"
else
    echo "note   making a minimal Debian 12 from $mirror into $tarball (once)"
    start=$(date +%s)
    include=
    case "$mirror" in https:*) include=--include=ca-certificates ;; esac
    # debootstrap mounts /proc and /sys in the new system while it works: in
    # the namespace, so that none of it outlives the run.
    # shellcheck disable=SC2086
    if ! unshare --mount --pid --fork --kill-child \
        debootstrap --variant=minbase $include bookworm "$work/base" "$mirror" \
        >"$work/debootstrap.log" 2>&1; then
        tail -n 20 "$work/debootstrap.log" >&2
        if grep -Eq "Couldn't download|Failed getting release file|Couldn't find these debs|resolve" \
            "$work/debootstrap.log"; then
            skip "debootstrap could not download from $mirror"
        fi
        fail "debootstrap could not make a minimal Debian 12"
    fi
    printf '%s\n' "$sources" | awk '{ print "deb", $1, $2, "main" }' >"$work/base/etc/apt/sources.list"
    # shellcheck disable=SC2016
    unshare --mount --pid --fork --kill-child sh -c '
        mount -t proc proc "$1/proc"
        chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get \
            -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root update -qq
        chroot "$1" apt-get clean
        umount "$1/proc"' sh "$work/base" >"$work/lists.log" 2>&1 \
        || { tail -n 20 "$work/lists.log" >&2; skip "apt-get update in the new system could not reach $mirror"; }
    tar -C "$work/base" -czf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    # Packages of an older tarball's lists may be gone from the mirror.
    find "$cache/archives" -maxdepth 1 -name '*.deb' -delete
    rm -rf "$work/base"
    echo "ok     made the minimal Debian 12 in $(($(date +%s) - start)) s"
fi

# The whole install and the program's run in a mount and process namespace
# of their own; its exit code is this test's.
rc=0
unshare --mount --pid --fork --kill-child sh "$here/chroot_install.sh" --inside \
    "$work/root" "$work" "$deb" "$tarball" "$cache/archives" || rc=$?
if [ $rc = 0 ]; then
    echo "all checks passed"
fi
exit $rc
