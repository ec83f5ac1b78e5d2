# A display and a sound server of our own for driving the real window: Xvfb on
# $SESSION_DISPLAY and a PulseAudio daemon whose default sink is a null sink
# ("zsink", recordable at zsink.monitor). Source this file, then call
# session_start <work folder>; session_stop runs from the EXIT trap.
#
# Only processes started here are ever stopped, by their process ids.

SESSION_DISPLAY=${SESSION_DISPLAY:-:92}
session_pids=""

session_start()
{
    session_dir=$1
    mkdir -p "$session_dir/run" "$session_dir/home"
    chmod 700 "$session_dir/run"
    export XDG_RUNTIME_DIR="$session_dir/run"
    export PULSE_RUNTIME_PATH="$session_dir/run/pulse"
    export HOME="$session_dir/home"
    export DISPLAY="$SESSION_DISPLAY"
    unset PULSE_SERVER

    Xvfb "$DISPLAY" -screen 0 1024x900x24 -nolisten tcp >"$session_dir/xvfb.log" 2>&1 &
    session_pids="$session_pids $!"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
        --load="module-native-protocol-unix" \
        --load="module-null-sink sink_name=zsink rate=44100 channels=2 norewinds=1" \
        >"$session_dir/pulse.log" 2>&1 &
    session_pids="$session_pids $!"

    i=0
    until xdpyinfo >/dev/null 2>&1 && pactl info >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
            echo "session: display or sound server did not start" >&2
            cat "$session_dir/xvfb.log" "$session_dir/pulse.log" >&2
            return 1
        fi
        sleep 0.1
    done
    pactl set-default-sink zsink
}

session_stop()
{
    for pid in $session_pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $session_pids; do
        wait "$pid" 2>/dev/null || true
    done
    session_pids=""
}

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
    session_pids="$session_pids $app_pid"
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
