#!/usr/bin/env bash
# Zamvero's two set-up commands for a fresh Debian 12 machine:
#   ./build.sh run    installs the missing build packages, builds and starts Zamvero
#   ./build.sh test   installs the missing build and test packages, checks that every
#                     C++ file is formatted (clang-format 14), builds with warnings as
#                     errors and runs every test through ctest: once in a gcc build,
#                     once in a clang build with AddressSanitizer and
#                     UndefinedBehaviorSanitizer, then the fuzzers of the parsers of
#                     untrusted bytes for a bounded time; every stage runs even
#                     when one fails, and the end names the stages that failed
# Both commands are typed as they stand, by a user with sudo as by root on a
# minimal machine without it. Packages come from Debian with apt-get, which needs
# root: a user who is not root is asked for the password by sudo, and only when a
# package is missing. The program is built and started as the user who typed the
# command, also under sudo. The test command runs as root (its Wayland run starts
# the compositor as another user): typed by a user who is not root, it runs itself
# again through sudo, which asks for the password once, at the start.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
    libmpg123-dev libvorbis-dev libopusfile-dev libsndfile1-dev libkissfft-dev libpulse-dev libpipewire-0.3-dev
    fonts-dejavu-core)
TEST_PACKAGES=(xvfb xauth xdotool x11-utils pulseaudio pulseaudio-utils pipewire pipewire-pulse
    wireplumber dbus-daemon sox libsox-fmt-all
    lame vorbis-tools twolame ffmpeg mpg123 eyed3 id3v2 python3 python3-mutagen imagemagick
    clang libclang-rt-14-dev clang-format procps opus-tools locales
    qt6-wayland sway wtype at-spi2-core python3-pyatspi python3-fusepy fuse3
    playerctl appstream desktop-file-utils dpkg-dev debootstrap)
# The scan's sort table runs in this locale too, as most of Zamvero's users sort.
TEST_LOCALE=ru_RU.UTF-8

# Runs one of root's commands (apt-get, locale-gen): directly as root, else
# through sudo.
as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "build.sh: '$1' needs root, and sudo is not installed; run this command" \
             "as root (su -c '$PWD/build.sh $MODE')." >&2
        exit 1
    fi
}

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "build.sh: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Generates a locale through /etc/locale.gen, so that Debian's locale-gen keeps
# it when it rebuilds the locales later.
ensure_locale() { # ensure_locale ru_RU.UTF-8
    local name=$1
    locale -a 2>/dev/null | grep -qixF "${name%%.*}.utf8" && return 0
    echo "build.sh: generating the locale $name"
    if grep -q "^# *${name//./\\.} UTF-8" /etc/locale.gen; then
        as_root sed -i "s/^# *\(${name//./\\.} UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^${name//./\\.} UTF-8" /etc/locale.gen; then
        echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    fi
    as_root locale-gen
}

build() { # build <folder> [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}

# Every C++ file of the tree against .clang-format; lists the files that differ.
check_format() {
    local tool unclean=() f
    tool=$(command -v clang-format-14 || command -v clang-format) || {
        echo "build.sh: clang-format 14 is not installed" >&2
        exit 1
    }
    while IFS= read -r -d '' f; do
        "$tool" --dry-run --Werror "$f" >/dev/null 2>&1 || unclean+=("$f")
    done < <(find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
    if ((${#unclean[@]})); then
        echo "build.sh: these files are not formatted as .clang-format asks:" >&2
        printf '  %s\n' "${unclean[@]}" >&2
        echo "build.sh: run: $tool -i ${unclean[*]}" >&2
        exit 1
    fi
    echo "build.sh: every C++ file is formatted"
}

# Runs one stage of the test command; a stage that fails is noted in
# FAILED_STAGES and the command goes on. The stage runs in a subshell with
# errexit on (and outside any || list, where bash would ignore errexit): its
# first failing command, or an exit inside it, ends only the stage.
FAILED_STAGES=()
stage() { # stage <name> <command...>
    local name=$1 rc
    shift
    echo "build.sh: stage $name"
    set +e
    (
        set -e
        "$@"
    )
    rc=$?
    set -e
    if ((rc)); then
        echo "build.sh: stage $name FAILED (exit $rc)" >&2
        FAILED_STAGES+=("$name")
    fi
}

# Runs a stage only when the stage it needs passed (the tests of a build that
# failed cannot run); otherwise notes it as not run.
stage_after() { # stage_after <needed stage> <name> <command...>
    local needed=$1 name=$2 f
    for f in "${FAILED_STAGES[@]}"; do
        if [ "$f" = "$needed" ]; then
            FAILED_STAGES+=("$name (not run: $needed failed)")
            return 0
        fi
    done
    shift
    stage "$@"
}

MODE=${1:-}
case "$MODE" in
run)
    install_missing "${BUILD_PACKAGES[@]}"
    # Under sudo the packages were root's business; the build and the window are
    # the user's, who must be able to rebuild, and whose settings and files the
    # program works on.
    if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        exec runuser -u "$SUDO_USER" -- ./build.sh run "${@:2}"
    fi
    if [ -e build ] && [ ! -w build ]; then
        echo "build.sh: the folder build belongs to another user (made by an earlier run" \
             "as root?); remove it (sudo rm -rf build) and run this command again." >&2
        exit 1
    fi
    # Warnings stay warnings here: a newer compiler must not stop a user's build.
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAMVERO_TESTS=OFF -DZAMVERO_BENCH=OFF \
        -DZAMVERO_WERROR=OFF
    exec build/src/app/zamvero "${@:2}"
    ;;
test)
    if [ "$(id -u)" != 0 ]; then
        if command -v sudo >/dev/null; then
            echo "build.sh: the test command runs as root: through sudo"
            exec sudo -- "$PWD/build.sh" test "${@:2}"
        fi
        echo "build.sh: the test command runs as root, and sudo is not installed; run it" \
             "as root (su -c '$PWD/build.sh test')." >&2
        exit 1
    fi
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    ensure_locale "$TEST_LOCALE"
    # Most tests wait on real time (sound played through a server, a window
    # driven through a display), so more of them run at once than there are
    # cores; each has its own servers and folders, and the ones that measure key
    # timing run alone (RUN_SERIAL).
    TEST_JOBS=$(($(nproc) + 1))
    # Every stage runs even when an earlier one failed, so that one failing test
    # never hides what the sanitizers or the fuzzers would have found; the end
    # lists the stages that failed, and the command then exits non-zero.
    stage format check_format
    # gcc, optimised as users run it, benchmarks included so that they build too.
    stage "gcc build" build build-test -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAMVERO_TESTS=ON -DZAMVERO_BENCH=ON -DZAMVERO_WERROR=ON
    stage_after "gcc build" "gcc tests" ctest --test-dir build-test --output-on-failure --timeout 600 \
        --parallel "$TEST_JOBS"
    # clang, with the sanitizers: a second compiler's warnings and the memory checks
    # in one build.
    stage "sanitizer build" build build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DZAMVERO_SANITIZE=ON -DZAMVERO_TESTS=ON -DZAMVERO_BENCH=ON \
        -DZAMVERO_WERROR=ON
    stage_after "sanitizer build" "sanitizer tests" env ASAN_OPTIONS=detect_stack_use_after_return=0 \
        LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure --timeout 900 --parallel "$TEST_JOBS"
    if [ -x tests/fuzz/run_fuzz.sh ]; then
        stage fuzzers tests/fuzz/run_fuzz.sh build-fuzz
    fi
    if ((${#FAILED_STAGES[@]})); then
        echo "build.sh: these stages failed:" >&2
        printf '  %s\n' "${FAILED_STAGES[@]}" >&2
        exit 1
    fi
    echo "build.sh: every stage passed"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
