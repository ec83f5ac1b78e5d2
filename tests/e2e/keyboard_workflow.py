#!/usr/bin/python3
"""The whole workflow as a user drives it, from the keyboard only.

Runs inside a private session (tests/support/session.sh: Xvfb, a PulseAudio or
PipeWire server with one null sink), records the sink's monitor, runs the real
zamvero binary on generated tagged MP3, WAV and Ogg files, drives it with xdotool
and checks every file on disk, the companion files, the settings file and what
was heard.

usage: tests/support/with_session.sh keyboard_workflow.py PATH-TO-ZAMVERO
"""
import array
import hashlib
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

RATE = int(os.environ.get("SESSION_RATE", "44100"))  # the null sink's rate
KEEP = os.environ.get("ZAMVERO_E2E_KEEP")  # keep the work folder for a look


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Session:
    def __init__(self, binary):
        self.binary = binary
        self.work = tempfile.mkdtemp(prefix="zamvero-e2e-")
        self.procs = []
        self.env = dict(os.environ)
        for var in ("ZAMVERO_AUDIO", "QT_QPA_PLATFORM"):
            self.env.pop(var, None)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def spawn(self, cmd, **kw):
        p = subprocess.Popen(cmd, env=self.env, **kw)
        self.procs.append(p)
        return p

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if KEEP:
            print("work folder kept:", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    # --- the session's sound
    def start_recording(self):
        """Records the session's null sink, as mono 16-bit at RATE."""
        sink = self.env.get("SESSION_SINK")
        if not (sink and self.env.get("DISPLAY") and self.env.get("PULSE_SERVER")):
            raise SystemExit("no session: run this under tests/support/with_session.sh")
        self.recording = open(self.path("monitor.raw"), "wb")
        self.spawn(["parec", "-d", sink + ".monitor", "--format=s16le", "--rate=%d" % RATE,
                    "--channels=1", "--latency-msec=20"], stdout=self.recording)
        self.record_start = time.time()

    # --- keyboard
    def key(self, *keys, pause=0.35):
        for k in keys:
            run("xdotool", "key", "--clearmodifiers", k, env=self.env)
            time.sleep(pause)

    def mark(self):
        """Seconds since the recording began."""
        return time.time() - self.record_start


def make_fixtures(s):
    """Source folder of tagged MP3, WAV and Ogg files, a library, a rejected folder."""
    src, lib, rej = s.path("inbox"), s.path("library"), s.path("rejected")
    for d in (src, lib, os.path.join(lib, "Jazz"), os.path.join(lib, "Rock"), rej):
        os.makedirs(d)
    tmp = s.path("gen")
    os.makedirs(tmp)

    def tone(name, freq, seconds):
        out = os.path.join(tmp, name + ".wav")
        run("sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", out,
            "synth", str(seconds), "sine", str(freq), "vol", "0.5")
        return out

    def mp3(name, freq, seconds, title, artist, album, year):
        run("lame", "--quiet", "-b", "128", "--id3v2-only", "--tt", title, "--ta", artist,
            "--tl", album, "--ty", year, tone(name, freq, seconds), os.path.join(src, name))

    mp3("a_song.mp3", 440, 40, "Song", "The Band", "Best Of", "1999")
    shutil.copy(tone("b_take", 660, 6), os.path.join(src, "b_take.wav"))
    run("oggenc", "--quiet", "-t", "Jam", "-a", "Trio", "-o", os.path.join(src, "c_jam.ogg"),
        tone("c_jam", 550, 6))
    mp3("d_live.mp3", 330, 6, "Live", "Band", "Gig", "2004")
    mp3("e_outro.mp3", 770, 3, "Outro", "Band", "Gig", "2004")
    with open(os.path.join(src, "d_live.mp3.seg"), "wb") as f:
        f.write(b"segment marks of d_live\n")
    with open(os.path.join(src, "b_take.wav.seg"), "wb") as f:
        f.write(b"segment marks of b_take\n")
    return src, lib, rej


def goertzel(samples, freq):
    """Amplitude (0..1 of full scale) of one frequency in a block of samples."""
    k = 2.0 * math.cos(2.0 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2.0 * math.sqrt(max(power, 0.0)) / len(samples) / 32768.0


def heard(samples, freq, start, end):
    """The strongest amplitude of freq in 100 ms blocks between two marks."""
    best = 0.0
    block = RATE // 10
    for i in range(int(start * RATE), int(end * RATE) - block, block):
        best = max(best, goertzel(samples[i:i + block], freq))
    return best


def main():
    binary = sys.argv[1]
    s = Session(binary)
    failures = []

    def check(cond, what):
        print(("ok     " if cond else "FAILED ") + what)
        if not cond:
            failures.append(what)

    try:
        s.start_recording()
        src, lib, rej = make_fixtures(s)
        originals = {n: sha(os.path.join(src, n)) for n in os.listdir(src)}

        # The program runs from a folder of its own, beside its settings file.
        app = s.path("app")
        os.makedirs(app)
        shutil.copy(binary, os.path.join(app, "zamvero"))
        settings = ("EDir.Text=%s\r\nEDelDir.Text=%s\r\nEDirTo.Text=%s\r\n" % (src, rej, lib))
        with open(os.path.join(app, "ops.txt"), "wb") as f:
            f.write(settings.encode())
        log = open(s.path("zamvero.log"), "wb")
        prog = s.spawn([os.path.join(app, "zamvero")], stdout=log, stderr=subprocess.STDOUT)
        try:
            wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                  "аудио-файлов"], env=s.env, check=True, capture_output=True,
                                 timeout=90).stdout.split()[0].decode()
        except subprocess.TimeoutExpired:
            shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "",
                                    "getwindowname", "%@"], env=s.env, capture_output=True)
            print("the main window did not appear; windows shown:",
                  shown.stdout.decode(errors="replace").strip() or "none")
            raise
        run("xdotool", "windowfocus", "--sync", wid, env=s.env)
        time.sleep(1.0)

        # Focus starts in the source folder field: two tabs reach the scan button.
        s.key("Tab", "Tab", "space")
        # Ten more tabs reach the file list; Home selects its first entry.
        s.key(*["Tab"] * 10)
        s.key("Home")
        t_play = s.mark()
        s.key("KP_Enter", pause=2.0)  # a_song.mp3, 440 Hz
        s.key("KP_Divide", "KP_Divide", "KP_Multiply")  # 100 -> 90 -> 95
        s.key("KP_Add", pause=1.5)  # 40 s / 10: four seconds ahead
        t_pause = s.mark()
        s.key("space", pause=1.5)  # pause
        t_paused_end = s.mark()
        s.key("Delete", pause=0.8)  # a_song.mp3 -> rejected
        s.key("Insert", pause=0.8)  # b_take.wav (+ .seg) -> library root
        s.key("Down", pause=0.5)  # c_jam.ogg -> d_live.mp3
        # Shift held until Ins is released (xdotool's "shift+Insert" lets Shift go
        # first, which is a plain Ins).
        run("xdotool", "keydown", "shift", "key", "Insert", "keyup", "shift", env=s.env)
        time.sleep(1.5)  # the move dialog, with the name from the tags
        s.key("F2", pause=0.8)  # first subfolder of the library: Jazz
        t_enter = s.mark()
        s.key("Return", pause=2.0)  # move; the release plays the next entry, e_outro
        t_loop = s.mark()
        s.key("KP_Begin", pause=6.0)  # keypad 5, Num Lock off: loop mode from e_outro
        t_loop_end = s.mark()
        # Back up the tab order from the list to the exit button.
        s.key(*["shift+Tab"] * 9)
        s.key("space")
        try:
            prog.wait(20)
        except subprocess.TimeoutExpired:
            failures.append("the program did not end after Выход")
        check(prog.returncode == 0, "the program ended normally (exit code %s)" % prog.returncode)

        # --- files on disk
        def where(*parts):
            return os.path.join(*parts)

        expect = {
            where(rej, "a_song.mp3"): originals["a_song.mp3"],
            where(lib, "b_take.wav"): originals["b_take.wav"],
            where(lib, "b_take.wav.seg"): originals["b_take.wav.seg"],
            where(lib, "Jazz", "2004 Gig Band Live.mp3"): originals["d_live.mp3"],
            where(lib, "Jazz", "2004 Gig Band Live.mp3.seg"): originals["d_live.mp3.seg"],
            where(src, "c_jam.ogg"): originals["c_jam.ogg"],
            where(src, "e_outro.mp3"): originals["e_outro.mp3"],
        }
        for path, digest in expect.items():
            check(os.path.isfile(path) and sha(path) == digest,
                  "%s holds its original bytes" % os.path.relpath(path, s.work))
        found = sorted(os.path.relpath(os.path.join(d, f), s.work)
                       for base in (src, lib, rej) for d, _, fs in os.walk(base) for f in fs)
        check(found == sorted(os.path.relpath(p, s.work) for p in expect),
              "no other file anywhere: %s" % found)
        with open(os.path.join(app, "ops.txt"), "rb") as f:
            check(f.read() == settings.encode(), "ops.txt written back byte for byte")

        # --- what was heard
        s.recording.flush()
        time.sleep(0.3)
        samples = array.array("h")
        with open(s.path("monitor.raw"), "rb") as f:
            data = f.read()
        samples.frombytes(data[: len(data) // 2 * 2])
        if os.environ.get("ZAMVERO_E2E_TRACE"):
            for f in (440, 660, 550, 330, 770):
                print(f, ["%.2f" % heard(samples, f, t, t + 0.5)
                          for t in [x * 0.5 for x in range(int(len(samples) / RATE * 2) - 1)]])
            print("marks", t_play, t_pause, t_paused_end, t_enter, t_loop, t_loop_end)
        check(heard(samples, 440, t_play, t_pause) > 0.1, "the 440 Hz tone was heard")
        check(heard(samples, 440, t_pause + 0.5, t_paused_end) < 0.01, "pause is silent")
        check(heard(samples, 770, t_enter, t_loop) > 0.1,
              "Enter in the dialog played the next entry (770 Hz)")
        check(heard(samples, 550, t_loop, t_loop_end) > 0.1,
              "loop mode wrapped from the last entry to the first (550 Hz)")
    except BaseException:
        failures.append("the workflow stopped early")
        raise
    finally:
        if failures and os.path.exists(s.path("zamvero.log")):
            with open(s.path("zamvero.log"), "rb") as f:
                print("--- the program's output:\n" + f.read().decode(errors="replace"))
        s.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
