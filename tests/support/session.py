"""What the scripts that run the real program in a private session share.

tests/support/with_session.sh starts the session (Xvfb, a PulseAudio or
PipeWire server with one null sink, a runtime folder); this module gives the
scripts inside it their work folder and the processes they start (Session),
the sink's recording judged by frequency and loudness (Recorder), the two
displays the program runs on (X11: the session's Xvfb with xdotool; Wayland:
a headless sway of the script's own with wtype), waits on conditions, tone
files, the ok/FAILED lines and the run's last line.

Every wait is for a condition, with a bound only for a hang: never for the
clock alone.
"""
import array
import glob
import hashlib
import json
import math
import os
import pwd
import shutil
import subprocess
import tempfile
import time

RATE = int(os.environ.get("SESSION_RATE", "44100"))  # the null sink's rate
KEEP = os.environ.get("ZAMVERO_E2E_KEEP")  # keep the work folder for a look
BLOCK = RATE // 10  # what is heard is judged in 100 ms blocks
MAIN_TITLE = "аудио-файлов"  # in the main window's caption
DIALOG_TITLE = "выбери папку"  # in the move dialog's caption


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def wait_for(what, condition, timeout):
    """Polls condition until it gives something other than None or False,
    which it returns; fails with what after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value is not None and value is not False:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("waited %g s for %s" % (timeout, what))
        time.sleep(0.05)


class Session:
    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="zamvero-e2e-")
        self.procs = []
        self.env = dict(os.environ)
        for var in ("ZAMVERO_AUDIO", "QT_QPA_PLATFORM"):
            self.env.pop(var, None)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def spawn(self, cmd, env=None, **kw):
        p = subprocess.Popen(cmd, env=env or self.env, **kw)
        self.procs.append(p)
        return p

    def close(self):
        """Stops what was started here, by process id, the last started first."""
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if KEEP:
            print("work folder kept:", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


class Recorder:
    """The session's null sink, recorded as mono 16-bit at RATE. Positions are
    sample counts of the recording: mark() is what has been recorded so far,
    so whatever a key does afterwards lands after it."""

    def __init__(self, s):
        sink = s.env.get("SESSION_SINK")
        if not (sink and s.env.get("PULSE_SERVER")):
            raise SystemExit("no session: run this under tests/support/with_session.sh")
        self.file = s.path("monitor.raw")
        self.out = open(self.file, "wb")
        s.spawn(["parec", "-d", sink + ".monitor", "--format=s16le", "--rate=%d" % RATE,
                 "--channels=1", "--latency-msec=20"], stdout=self.out)
        self.samples = array.array("h")
        self.amplitudes = {}  # (freq, block) -> amplitude
        self.loudnesses = {}  # block -> root mean square

    def read(self):
        with open(self.file, "rb") as f:
            f.seek(len(self.samples) * 2)
            data = f.read()
        self.samples.frombytes(data[: len(data) // 2 * 2])
        return len(self.samples)

    def mark(self):
        return self.read()

    def seconds(self, position):
        return position / RATE

    def amplitude(self, freq, block):
        """Amplitude (0..1 of full scale) of one frequency in one block (Goertzel)."""
        key = (freq, block)
        if key not in self.amplitudes:
            k = 2.0 * math.cos(2.0 * math.pi * freq / RATE)
            s1 = s2 = 0.0
            for x in self.samples[block * BLOCK:(block + 1) * BLOCK]:
                s1, s2 = x + k * s1 - s2, s1
            power = s1 * s1 + s2 * s2 - k * s1 * s2
            self.amplitudes[key] = 2.0 * math.sqrt(max(power, 0.0)) / BLOCK / 32768.0
        return self.amplitudes[key]

    def loudness(self, block):
        """Root mean square of one block, 0..1 of full scale."""
        if block not in self.loudnesses:
            part = self.samples[block * BLOCK:(block + 1) * BLOCK]
            self.loudnesses[block] = math.sqrt(sum(x * x for x in part) / len(part)) / 32768.0
        return self.loudnesses[block]

    def first_run(self, since, test, length):
        """Position of the first of length whole blocks after since that all
        pass test(block), or None."""
        count = 0
        for block in range(-(-since // BLOCK), len(self.samples) // BLOCK):
            count = count + 1 if test(block) else 0
            if count == length:
                return (block - length + 1) * BLOCK
        return None

    def story(self, since, names):
        """What was heard from since on, block by block and run by run: the
        first of names ({freq: name}) loud in a block, else silence or sound;
        for a failure's message."""
        self.read()
        runs = []
        for block in range(since // BLOCK, len(self.samples) // BLOCK):
            label = next((n for f, n in names.items() if self.amplitude(f, block) > 0.1), None)
            if label is None:
                label = "silence" if self.loudness(block) < 0.003 else "other sound"
            if runs and runs[-1][0] == label:
                runs[-1][1] += 1
            else:
                runs.append([label, 1])
        return ", ".join("%s %.1f s" % (label, n * BLOCK / RATE) for label, n in runs)

    def wait_run(self, what, since, test, length, timeout):
        """Waits until length whole blocks after since all pass test; returns
        where they begin."""
        def found():
            self.read()
            return self.first_run(since, test, length)

        return wait_for(what, found, timeout)

    def wait_heard(self, freq, since, what, timeout=15, level=0.1, length=2):
        """Waits until freq is heard (length blocks above level) after since."""
        return self.wait_run(what, since, lambda b: self.amplitude(freq, b) > level, length,
                             timeout)

    def wait_level(self, freq, since, low, high, what, timeout=10, length=3):
        """Waits until freq keeps an amplitude between low and high."""
        return self.wait_run(what, since, lambda b: low < self.amplitude(freq, b) < high,
                             length, timeout)

    def wait_silent(self, since, what, timeout=10, length=5):
        """Waits for half a second of silence after since."""
        return self.wait_run(what, since, lambda b: self.loudness(b) < 0.003, length, timeout)

    def full_level(self, freq, start, blocks=10):
        """The level of a steady tone from start on: the loudest of the whole
        blocks of its first second (waited for). An underrun of a loaded
        machine only ever lowers a block's tone (a gap, or a jump of phase
        inside the block), so a level taken from the middle of them may come
        out too low, and a level measured against it later out of reach."""
        self.wait_run("a second of the tone at %d Hz" % freq, start, lambda b: True, blocks,
                      blocks)
        first = -(-start // BLOCK)
        return max(self.amplitude(freq, b) for b in range(first, first + blocks))


class X11:
    """The session's Xvfb; keys through xdotool (XTEST)."""
    name = "X11"

    def __init__(self, s):
        self.s = s
        if not s.env.get("DISPLAY"):
            raise SystemExit("no display: run this under tests/support/with_session.sh")

    def program_env(self):
        env = dict(self.s.env)
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def wait_window(self, title, pid, timeout=90):
        """Waits until a window of the program whose caption holds title is
        shown, then gives it the keyboard; returns its id."""
        try:
            wid = subprocess.run(["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                  str(pid), "--name", title], env=self.s.env, check=True,
                                 capture_output=True, timeout=timeout).stdout.split()[0].decode()
        except subprocess.TimeoutExpired:
            shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "",
                                    "getwindowname", "%@"], env=self.s.env, capture_output=True)
            raise TimeoutError("no window '%s'; windows shown: %s" % (
                title, shown.stdout.decode(errors="replace").strip() or "none"))
        run("xdotool", "windowfocus", "--sync", wid, env=self.s.env)
        return wid

    def captions(self, pid):
        """The captions of the program's windows, for a failure's message."""
        found = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "",
                                "getwindowname", "%@"], env=self.s.env, capture_output=True)
        return found.stdout.decode(errors="replace").strip().splitlines()

    def wait_focus(self, wid, what, timeout=20):
        """Waits until the window has the keyboard (without handing it over)."""
        wait_for(what, lambda: subprocess.run(
            ["xdotool", "getwindowfocus"], env=self.s.env, capture_output=True
        ).stdout.decode().strip() == wid, timeout)

    def key(self, *keys):
        """The keys, one after the other, in one go."""
        run("xdotool", "key", "--clearmodifiers", *keys, env=self.s.env)

    def shift_key(self, key):
        """The key pressed and released while Shift is held (xdotool's shift+KEY
        lets Shift go first)."""
        run("xdotool", "keydown", "shift", "key", key, "keyup", "shift", env=self.s.env)

    def close(self):
        pass


class Wayland:
    """A headless sway of the test's own; keys through wtype (the virtual
    keyboard protocol). sway refuses to run as root: under root it runs as
    nobody, in a runtime folder of its own that root (the program, wtype,
    swaymsg) reaches as well; the program connects by the socket's full path."""
    name = "Wayland"

    def __init__(self, s):
        self.s = s
        self.runtime = tempfile.mkdtemp(prefix="zamvero-wayland-")
        config = os.path.join(self.runtime, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1280x1024\nxwayland disable\n")
        kw = {}
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "HOME": self.runtime, "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        if os.geteuid() == 0:
            user = pwd.getpwnam("nobody")
            os.chown(self.runtime, user.pw_uid, user.pw_gid)
            os.chown(config, user.pw_uid, user.pw_gid)
            kw = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}
        os.chmod(self.runtime, 0o700)
        self.log = open(s.path("sway.log"), "wb")
        self.sway = s.spawn(["sway", "-c", config], env=env, stdout=self.log,
                            stderr=subprocess.STDOUT, **kw)

        def sockets():
            if self.sway.poll() is not None:
                raise RuntimeError("sway ended (exit %s)" % self.sway.returncode)
            display = [p for p in glob.glob(os.path.join(self.runtime, "wayland-[0-9]*"))
                       if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
            return (display[0], ipc[0]) if display and ipc else None

        self.display, self.ipc = wait_for("sway's sockets", sockets, 30)
        self.env = dict(s.env)
        self.env.pop("DISPLAY", None)
        self.env["WAYLAND_DISPLAY"] = self.display
        # A keyboard on the seat for the whole run: without one, the first
        # key of each wtype call reaches the program only as its release.
        s.spawn(["wtype", "-s", "3600000"], env=self.env)
        wait_for("the held keyboard on the seat", lambda: any(
            i["type"] == "keyboard" for i in self.swaymsg("get_inputs")), 20)

    def swaymsg(self, what):
        return json.loads(subprocess.run(["swaymsg", "-s", self.ipc, "-r", "-t", what],
                                         env=self.env, check=True, capture_output=True).stdout)

    def program_env(self):
        env = dict(self.env)
        env["QT_QPA_PLATFORM"] = "wayland"
        return env

    def windows(self):
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("get_tree"))
        return found

    def captions(self, pid):
        """The captions of the program's windows, for a failure's message."""
        return [w.get("name") or "" for w in self.windows() if w["pid"] == pid]

    def wait_window(self, title, pid, timeout=90):
        """Waits until a window of the program whose caption holds title is in
        sway's tree with the keyboard focus; returns its id."""
        def focused():
            for w in self.windows():
                if w["pid"] == pid and title in (w.get("name") or "") and w.get("focused"):
                    return str(w["id"])
            return None

        try:
            return wait_for("window '%s'" % title, focused, timeout)
        except TimeoutError:
            raise TimeoutError("no focused window '%s' of pid %d in sway's tree: %s" % (
                title, pid, [(w.get("name"), w["pid"], w.get("focused"))
                             for w in self.windows()]))

    def wait_focus(self, wid, what, timeout=20):
        wait_for(what, lambda: any(str(w["id"]) == wid and w.get("focused")
                                   for w in self.windows()), timeout)

    def key(self, *keys):
        """The keys, one after the other, in one go; "shift+Tab" holds Shift
        around Tab."""
        cmd = ["wtype"]
        for k in keys:
            mods = k.split("+")[:-1]
            cmd += [arg for m in mods for arg in ("-M", m)]
            cmd += ["-k", k.split("+")[-1]]
            cmd += [arg for m in mods for arg in ("-m", m)]
        run(*cmd, env=self.env)

    def shift_key(self, key):
        self.key("shift+" + key)

    def close(self):
        if self.sway.poll() is None:
            self.sway.terminate()
            try:
                self.sway.wait(10)
            except subprocess.TimeoutExpired:
                self.sway.kill()
                self.sway.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


def close_session(s, display, failures, tail=4000):
    """Ends a run's session and display; after a failure first prints the end
    of the program's and the compositor's logs."""
    if failures:
        for name in ("zamvero.log", "sway.log"):
            if os.path.exists(s.path(name)):
                with open(s.path(name), "rb") as f:
                    print("--- %s:\n%s" % (name, f.read().decode(errors="replace")[-tail:]))
    s.close()
    if display:
        display.close()


def report(failures):
    """The run's last line and its exit code."""
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


def tone(path, parts, scratch):
    """Writes a 16-bit stereo WAV file at RATE to path: sine tones of
    (frequency, seconds) parts at half of full scale, one after the other;
    its pieces are made in the folder scratch."""
    pieces = []
    for i, (freq, seconds) in enumerate(parts):
        piece = os.path.join(scratch, "%s.%d.wav" % (os.path.basename(os.fsdecode(path)), i))
        run("sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", piece,
            "synth", str(seconds), "sine", str(freq), "vol", "0.5")
        pieces.append(piece)
    run("sox", *pieces, path)
    return path


class Checks:
    """The run's checks: each prints an ok or FAILED line at once, and the
    failed ones are kept for report()."""

    def __init__(self):
        self.failures = []

    def __call__(self, cond, what):
        print(("ok     " if cond else "FAILED ") + what, flush=True)
        if not cond:
            self.failures.append(what)
        return cond

    def stopped_early(self, error):
        """A check that could not run to its end: the exception that ended it."""
        self(False, "stopped early: %s" % error)
