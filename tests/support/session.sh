# A private session for driving the real program: a display of its own (Xvfb,
# which picks a free display number itself), a sound server of its own with
# one null sink, and a runtime folder of its own. Shared by every test,
# benchmark and screenshot script; POSIX sh, so that sh and bash scripts can
# both source it.
#
#   . tests/support/session.sh
#   session_on_exit='rm -rf "$work"'  # optional: the caller's own clean-up
#   session_start "$work" [display] [sound]   # both when none is named
#
# session_start exports DISPLAY, PULSE_SERVER, XDG_RUNTIME_DIR, HOME and
# SESSION_SINK (the null sink, recordable at $SESSION_SINK.monitor), and sets
# an EXIT trap that stops what it started and then runs $session_on_exit.
# ZAMVERO_TEST_SOUND_SERVER picks the sound server: pulseaudio (the default)
# or pipewire (a PipeWire session as Debian's desktop runs it: a D-Bus session
# bus, pipewire, wireplumber and pipewire-pulse). The tests' C++ fixture
# (SoundServer) sets up the same two servers the same way.
#
# Only processes started here are ever stopped, by their process ids.
#
# session_run COMMAND [ARGS...] runs a command inside a new session in a
# temporary folder and returns its exit status (see with_session.sh).

SESSION_SINK=zsink
SESSION_RATE=44100
SESSION_SCREEN=${SESSION_SCREEN:-1280x1024x24}
session_pids=""

session_fail()
{
    echo "session: $*" >&2
    for log in "$session_dir"/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    return 1
}

# Waits up to ten seconds for a command to succeed.
session_wait()
{
    session_tries=0
    until "$@" >/dev/null 2>&1; do
        session_tries=$((session_tries + 1))
        [ $session_tries -gt 100 ] && return 1
        sleep 0.1
    done
}

session_start()
{
    session_dir=$1
    shift
    parts=${*:-display sound}
    mkdir -p "$session_dir/run" "$session_dir/home"
    chmod 700 "$session_dir/run"
    export XDG_RUNTIME_DIR="$session_dir/run"
    export XDG_CONFIG_HOME="$session_dir/run/config"
    export XDG_STATE_HOME="$session_dir/run/state"
    export HOME="$session_dir/home"
    export SESSION_SINK SESSION_RATE
    unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR \
        DBUS_SESSION_BUS_ADDRESS
    trap session_exit EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    case " $parts " in *" display "*) session_start_display || return 1 ;; esac
    case " $parts " in *" sound "*) session_start_sound || return 1 ;; esac
    return 0
}

session_start_display()
{
    # Xvfb writes the display number it chose to the given descriptor.
    : >"$session_dir/display"
    Xvfb -displayfd 3 -screen 0 "$SESSION_SCREEN" -nolisten tcp \
        3>"$session_dir/display" >"$session_dir/xvfb.log" 2>&1 &
    session_pids="$session_pids $!"
    session_wait grep -q '^[0-9][0-9]*$' "$session_dir/display" \
        || session_fail "Xvfb did not start" || return 1
    export DISPLAY=":$(cat "$session_dir/display")"
    session_wait xdpyinfo || session_fail "Xvfb does not answer on $DISPLAY"
}

session_start_sound()
{
    case ${ZAMVERO_TEST_SOUND_SERVER:-pulseaudio} in
    pulseaudio) session_start_pulseaudio || return 1 ;;
    pipewire) session_start_pipewire || return 1 ;;
    *) session_fail "ZAMVERO_TEST_SOUND_SERVER=$ZAMVERO_TEST_SOUND_SERVER:" \
        "neither pulseaudio nor pipewire"; return 1 ;;
    esac
    # norewinds: the engine writes ahead and never asks the server to rewrite
    # what it holds; PipeWire accepts and ignores the argument.
    pactl load-module module-null-sink sink_name=$SESSION_SINK norewinds=1 \
        rate=$SESSION_RATE channels=2 >/dev/null \
        || session_fail "cannot load the null sink" || return 1
    # With PipeWire the new sink reaches the Pulse front, and the session
    # manager's choice of default follows, a moment after the module loads.
    session_wait session_make_sink_default \
        || session_fail "$SESSION_SINK did not become the default sink"
}

session_make_sink_default()
{
    pactl set-default-sink $SESSION_SINK || return 1
    case "$(pactl info 2>/dev/null)" in
    *"
Default Sink: $SESSION_SINK
"*) return 0 ;;
    esac
    return 1
}

session_start_pulseaudio()
{
    export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
    mkdir -p "$PULSE_RUNTIME_PATH"
    # Running as root, the server warns that it should not; it still runs.
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false \
        --disable-shm=yes --log-target=stderr \
        -L "module-native-protocol-unix auth-anonymous=1 socket=${PULSE_SERVER#unix:}" \
        >"$session_dir/pulseaudio.log" 2>&1 &
    session_pids="$session_pids $!"
    session_wait pactl info || session_fail "pulseaudio does not answer"
}

session_start_pipewire()
{
    export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
    # The configuration the sound server fixture writes too, from one file.
    session_write_pipewire_config || return 1

    dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
        >"$session_dir/dbus-daemon.log" 2>&1 &
    session_pids="$session_pids $!"
    session_wait test -S "$XDG_RUNTIME_DIR/bus" || session_fail "no session bus" || return 1
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    pipewire >"$session_dir/pipewire.log" 2>&1 &
    session_pids="$session_pids $!"
    session_wait test -S "$XDG_RUNTIME_DIR/pipewire-0" || session_fail "pipewire did not start" \
        || return 1
    wireplumber >"$session_dir/wireplumber.log" 2>&1 &
    session_pids="$session_pids $!"
    pipewire-pulse >"$session_dir/pipewire-pulse.log" 2>&1 &
    session_pids="$session_pids $!"
    session_wait pactl info || session_fail "pipewire-pulse does not answer"
}

# Writes the sections of pipewire-session.conf (beside this script) below
# XDG_CONFIG_HOME, each to the file its header names, with @RATE@ replaced.
session_write_pipewire_config()
{
    session_conf=$(session_support_file pipewire-session.conf) || return 1
    awk -v root="$XDG_CONFIG_HOME" -v rate="$SESSION_RATE" '
        /^#/ { next }
        /^\[.*\]$/ {
            if (out != "") close(out)
            out = root "/" substr($0, 2, length($0) - 2)
            dir = out
            sub(/\/[^\/]*$/, "", dir)
            if (system("mkdir -p \"" dir "\"") != 0) exit 1
            printf "" > out
            next
        }
        out != "" { gsub(/@RATE@/, rate); print > out }
    ' "$session_conf" || session_fail "cannot write the PipeWire configuration"
}

# The path of a file that lives beside this script. A sourced POSIX script
# does not know its own path, so it is looked for from the caller's folder:
# the callers live in tests/*, bench/*, bench/*/* and docs/.
session_support_file()
{
    for session_base in "${SESSION_SUPPORT_DIR:-}" "$(dirname "$0")" \
        "$(dirname "$0")/../support" "$(dirname "$0")/../tests/support" \
        "$(dirname "$0")/../../tests/support"; do
        if [ -n "$session_base" ] && [ -f "$session_base/$1" ] \
            && [ -f "$session_base/session.sh" ]; then
            echo "$session_base/$1"
            return 0
        fi
    done
    session_fail "cannot find $1 beside session.sh (set SESSION_SUPPORT_DIR)"
}

# Adds a process for session_stop to end (the program under test, a recorder).
session_track()
{
    session_pids="$session_pids $1"
}

# Ends every process started here, the last started first.
session_stop()
{
    reversed=""
    for pid in $session_pids; do reversed="$pid $reversed"; done
    for pid in $reversed; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    session_pids=""
}

session_exit()
{
    status=$?
    session_stop
    eval "${session_on_exit:-}"
    exit $status
}

session_run()
{
    session_work=$(mktemp -d "${TMPDIR:-/tmp}/zamvero-session.XXXXXX")
    session_on_exit='rm -rf "$session_work"'
    session_start "$session_work" || exit 1
    "$@"
}

# --- Driving the program

# CPU time of a running process in seconds (all its threads, living and
# ended), from /proc.
cpu_seconds()
{
    awk -v hz="$(getconf CLK_TCK)" '{ split($0, a, ") "); split(a[2], f, " ");
        printf "%.3f\n", (f[12] + f[13]) / hz }' "/proc/$1/stat"
}

# Starts the program (a copy of it in $1/app, beside its own settings file that
# names the folder $2) and waits for its window; sets app_pid and app_window.
# Extra environment for the program goes in APP_ENV.
app_start()
{
    app_dir=$1/app
    mkdir -p "$app_dir"
    cp "$APP_BINARY" "$app_dir/zamvero"
    printf 'EDir.Text=%s\r\nEDelDir.Text=%s\r\nEDirTo.Text=%s\r\n' "$2" "$1/deleted" "$1/library" \
        >"$app_dir/ops.txt"
    env $APP_ENV "$app_dir/zamvero" >"$1/app.out" 2>"$1/app.err" &
    app_pid=$!
    session_track $app_pid
    app_window=$(xdotool search --sync --onlyvisible --pid "$app_pid" | head -n 1)
    xdotool windowfocus --sync "$app_window"
    sleep 0.5
}

# The focus starts in EDir: Tab, Tab reaches Scan; then ten Tabs reach the file
# list, where Home selects the first entry.
app_scan_and_select_first()
{
    xdotool key --delay 60 Tab Tab space
    sleep 0.5
    xdotool key --delay 40 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Home
    sleep 0.3
}

# Clicks Exit (anchored to the top right of the window) and waits for the end.
app_exit()
{
    width=$(xdotool getwindowgeometry "$app_window" | awk '/Geometry/ { split($2, g, "x"); print g[1] }')
    xdotool mousemove --window "$app_window" $((width - 46)) 27 click 1
    wait "$app_pid" 2>/dev/null || true
}
