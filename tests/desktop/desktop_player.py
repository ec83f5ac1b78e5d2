#!/usr/bin/python3
"""Zamvero as a citizen of the desktop: the path on the command line (as a file
manager's "Open with" passes it) and the media player on the session bus, as
playerctl (what a desktop's media keys and player panel do) works it.

Runs inside a private session (tests/support/with_session.sh: Xvfb, a sound
server with one null sink) and on a private session bus (dbus-run-session),
records the sink, and checks what playerctl does by sound and by what the
program answers; what a key would do, the key does alongside.

usage: with_session.sh dbus-run-session -- desktop_player.py PATH-TO-ZAMVERO
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from session import (MAIN_TITLE, Checks, Recorder, Session, X11, report, run,  # noqa: E402
                     tone, wait_for)

# "Песня.wav" in Windows-1251: a name copied from an old Windows machine.
CP1251_NAME = "Песня.wav".encode("cp1251")


def make_fixtures(s):
    src = os.fsencode(s.path("inbox"))
    os.makedirs(src)
    tmp = s.path("gen")
    os.makedirs(tmp)

    def wav(name, parts):
        return tone(os.path.join(tmp, name + ".wav"), parts, tmp)

    # 440 Hz for 12 s, then 587 Hz: which one is heard tells a seek apart
    # from the passing of time.
    run("lame", "--quiet", "-b", "128", "--id3v2-only", "--tt", "Song", "--ta", "The Band",
        "--tl", "Best Of", wav("a", [(440, 12), (587, 12)]),
        os.path.join(src, b"a_song.mp3"))
    shutil.copy(wav("b", [(660, 40)]), os.path.join(src, CP1251_NAME))
    run("oggenc", "--quiet", "-o", os.path.join(tmp, "c.ogg"), wav("c", [(550, 5)]))
    shutil.copy(os.path.join(tmp, "c.ogg"), os.path.join(src, b"c_jam.ogg"))
    return src


class Program:
    """One run of the program from a folder of its own, beside its ops.txt."""

    def __init__(self, s, display, binary, argument, env=None):
        self.app = os.fsencode(s.path("app"))
        shutil.rmtree(self.app, ignore_errors=True)
        os.makedirs(self.app)
        shutil.copy(binary, os.path.join(self.app, b"zamvero"))
        self.log_path = s.path("zamvero.log")
        self.log = open(self.log_path, "wb")
        cmd = [os.path.join(self.app, b"zamvero")] + ([argument] if argument is not None else [])
        self.proc = s.spawn(cmd, env=env or display.program_env(), stdout=self.log,
                            stderr=subprocess.STDOUT)
        self.window = display.wait_window(MAIN_TITLE, self.proc.pid)

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def settings(self):
        with open(os.path.join(self.app, b"ops.txt"), "rb") as f:
            return f.read()


def playerctl(*args):
    return subprocess.run(["playerctl", "-p", "zamvero"] + list(args), capture_output=True,
                          check=True).stdout.decode().strip()


def quit_player():
    """The root interface's Quit (this playerctl has no command for it)."""
    run("dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.zamvero",
        "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit", stdout=subprocess.DEVNULL)


class Follower:
    """playerctl --follow status: a line for each status the player's
    PropertiesChanged signals announce, as a panel sees them."""

    def __init__(self, s, name):
        self.file = s.path(name)
        s.spawn(["playerctl", "-p", "zamvero", "--follow", "status"],
                stdout=open(self.file, "wb"))
        # Its first line, the status it found, says that it listens.
        wait_for("playerctl --follow to show the status", lambda: os.path.getsize(self.file), 20)

    def seen(self):
        """The statuses announced after the first Playing, each change once."""
        with open(self.file, "rb") as f:
            lines = [line.strip() for line in f.read().decode().splitlines()]
        if "Playing" not in lines:
            return []
        lines = lines[lines.index("Playing"):]
        return [x for i, x in enumerate(lines) if i == 0 or lines[i - 1] != x]

    def wait_last(self, status, what):
        wait_for(what, lambda: self.seen()[-1:] == [status], 20)


def wait_status(status, what):
    wait_for(what, lambda: playerctl("status") == status, 20)


def main():
    args = sys.argv[1:]
    if len(args) != 1:
        raise SystemExit(__doc__.strip().rsplit("\n", 1)[-1])
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise SystemExit("no session bus: run this under dbus-run-session")
    binary = args[0]
    s = Session()
    check = Checks()
    failures = check.failures

    prog = None
    monitor = None
    try:
        rec = Recorder(s)
        display = X11(s)
        src = make_fixtures(s)
        song = os.path.join(src, b"a_song.mp3")
        cp1251 = os.path.join(src, CP1251_NAME)

        # --- a file: its folder is scanned and its entry selected; the panel's
        # play plays it. Its name is in Windows-1251.
        prog = Program(s, display, binary, cp1251)
        wait_for("the player on the session bus", lambda: subprocess.run(
            ["playerctl", "-p", "zamvero", "status"], capture_output=True).returncode == 0, 20)
        check(playerctl("status") == "Stopped", "before anything plays the player is Stopped")
        follow = Follower(s, "follow1.log")
        changes = s.spawn(["dbus-monitor", "--session",
                           "type='signal',member='PropertiesChanged',"
                           "path='/org/mpris/MediaPlayer2'"],
                          stdout=open(s.path("changes.log"), "wb"))
        time.sleep(1)  # dbus-monitor has asked for the signals (a lower bound only)

        mark = rec.mark()
        playerctl("play")
        t_play = rec.wait_heard(660, mark, "play to start the file named on the command line",
                                length=5)
        full = rec.full_level(660, t_play)
        check(full > 0.3, "play played the selected file %s (660 Hz at %.3f)" % (cp1251, full))
        wait_status("Playing", "the status Playing")
        url = playerctl("metadata", "xesam:url")
        check(url == "file://" + s.path("inbox").replace(" ", "%20") + "/%CF%E5%F1%ED%FF.wav",
              "the track's URL keeps the Windows-1251 name's bytes (%s)" % url)
        check(playerctl("metadata", "title") == "Песня.wav",
              "a file without a tag is titled by its name")

        mark = rec.mark()
        playerctl("pause")
        rec.wait_silent(mark, "pause to silence the file")
        wait_status("Paused", "the status Paused")
        mark = rec.mark()
        playerctl("play-pause")
        rec.wait_heard(660, mark, "play-pause to resume")
        wait_status("Playing", "the status Playing after play-pause")
        check(True, "pause and play-pause paused and resumed as Space does")

        # The volume bar from 20 (full) to 10: half the amplitude.
        mark = rec.mark()
        playerctl("volume", "0.5")
        rec.wait_level(660, mark, 0.45 * full, 0.55 * full, "volume 0.5 to halve the sound")
        check(playerctl("volume") in ("0.5", "0.500000"),
              "the volume reads back as the bar stands (%s)" % playerctl("volume"))
        playerctl("volume", "1")

        mark = rec.mark()
        playerctl("stop")
        rec.wait_silent(mark, "stop to silence the file")
        wait_status("Stopped", "the status Stopped")
        check(True, "stop stopped as Esc does")
        follow.wait_last("Stopped", "the panel to hear of the stop")
        check(follow.seen() == ["Playing", "Paused", "Playing", "Stopped"],
              "the panel heard each change: %s" % follow.seen())

        # --- the folder, by the key: the list holds the folder's files and has
        # the focus; Home and Enter play the first entry.
        quit_player()
        prog.proc.wait(30)
        check(prog.settings().startswith(b"EDir.Text=" + src + b"\r\n"),
              "ops.txt saved the file's folder at exit")
        prog = Program(s, display, binary, src)
        wait_for("the player on the session bus", lambda: subprocess.run(
            ["playerctl", "-p", "zamvero", "status"], capture_output=True).returncode == 0, 20)
        follow = Follower(s, "follow2.log")
        mark = rec.mark()
        display.key("Home", "Return")
        t_song = rec.wait_heard(440, mark, "Home and Enter to play the folder's first entry")
        check(True, "the folder was scanned and its list has the keys")
        wait_status("Playing", "the status Playing for a_song.mp3")
        check(playerctl("metadata", "title") == "Song" and
              playerctl("metadata", "artist") == "The Band" and
              playerctl("metadata", "album") == "Best Of",
              "the metadata carries the tag the window shows")
        length = int(playerctl("metadata", "mpris:length"))
        check(23_900_000 < length < 24_200_000, "mpris:length is the file's (%d us)" % length)

        # position 15: the bar and, on the monitor's next tick, the stream move
        # into the second tone long before playing on would get there.
        mark = rec.mark()
        playerctl("position", "15")
        t_seek = rec.wait_heard(587, mark, "position 15 to reach the second tone", timeout=10)
        check(rec.seconds(t_seek - t_song) < 10,
              "position 15 seeked (587 Hz %.1f s after the start)" % rec.seconds(t_seek - t_song))
        pos = float(playerctl("position"))
        check(14.5 < pos < 24, "the position reads from the stream (%.1f s)" % pos)

        # Some seconds of playing: the panel heard of each change, never of a tick.
        time.sleep(3)
        mark = rec.mark()
        playerctl("stop")
        rec.wait_silent(mark, "stop")
        wait_status("Stopped", "Stopped")
        # c_jam.ogg (5 s) plays to its end: the panel hears that it stopped.
        mark = rec.mark()
        display.key("Home", "Down", "Return")
        rec.wait_heard(550, mark, "c_jam.ogg to play")
        follow.wait_last("Playing", "the panel to hear of c_jam.ogg")
        rec.wait_silent(rec.mark(), "c_jam.ogg to end", timeout=20)
        follow.wait_last("Stopped", "the panel to hear that c_jam.ogg ended")
        check(follow.seen() == ["Playing", "Stopped", "Playing", "Stopped"],
              "the panel heard the stop and the end of a file: %s" % follow.seen())
        time.sleep(1)  # the last signals reach dbus-monitor
        with open(s.path("changes.log"), "rb") as f:
            sent = f.read().decode(errors="replace").count("member=PropertiesChanged")
        check(0 < sent < 30, "%d PropertiesChanged over three files' play, seek and stop" % sent)
        quit_player()
        prog.proc.wait(30)

        # --- a path that names nothing: the window opens with an empty list, and
        # the path is kept as the source folder.
        missing = os.path.join(src, b"gone")
        prog = Program(s, display, binary, missing)
        wait_for("the player on the session bus", lambda: subprocess.run(
            ["playerctl", "-p", "zamvero", "status"], capture_output=True).returncode == 0, 20)
        mark = rec.mark()
        display.key("Home", "Return")
        rec.wait_silent(mark, "nothing to play")
        check(playerctl("status") == "Stopped", "a missing path gives an empty list, no message")
        quit_player()
        prog.proc.wait(30)
        check(prog.settings().startswith(b"EDir.Text=" + missing + b"\r\n"),
              "ops.txt saved the missing path as the source folder")

        # --- no session bus: the program runs as ever, without a word.
        env = display.program_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + s.path("no-bus-here")
        prog = Program(s, display, binary, song, env=env)
        mark = rec.mark()
        display.key("Return")
        rec.wait_heard(440, mark, "Enter to play without a session bus")
        check(prog.proc.poll() is None, "without a session bus the program plays")
        quiet = not re.search(r"d-?bus", prog.output(), re.IGNORECASE)
        check(quiet, "without a session bus nothing is said: %r" % prog.output()[-300:])
        prog.proc.terminate()
        prog.proc.wait(30)
        prog = None
    except Exception as e:
        check.stopped_early(e)
    finally:
        if failures and prog:
            print("--- zamvero output:\n" + prog.output()[-3000:])
        s.close()
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
