#!/usr/bin/python3
"""The whole workflow as a user drives it, from the keyboard only.

Runs inside a private session (tests/support/session.sh: Xvfb, a PulseAudio or
PipeWire server with one null sink), records the sink's monitor, runs the real
zamvero binary on generated tagged MP3, WAV and Ogg files, drives it through
every command of the key table and checks every file on disk, the companion
files, the settings file and what was heard.

The program runs on X11 (the session's Xvfb, keys sent with xdotool) or, with
--wayland, on a headless Wayland compositor that the test starts (sway, keys
sent with wtype). Either way the test waits for what it checks: a window, a
moved file, a tone or silence at the sink; never for the clock alone.

usage: tests/support/with_session.sh keyboard_workflow.py [--wayland] PATH-TO-ZAMVERO
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from session import (DIALOG_TITLE, MAIN_TITLE, Checks, Recorder, Session, Wayland,  # noqa: E402
                     X11, close_session, report, run, sha, tone, wait_for)


def make_fixtures(s):
    """Source folder of tagged MP3, WAV and Ogg files, a library, a rejected folder."""
    src, lib, rej = s.path("inbox"), s.path("library"), s.path("rejected")
    for d in (src, lib, os.path.join(lib, "Jazz"), os.path.join(lib, "Rock"), rej):
        os.makedirs(d)
    tmp = s.path("gen")
    os.makedirs(tmp)

    def wav(name, parts):
        return tone(os.path.join(tmp, name + ".wav"), parts, tmp)

    def mp3(name, parts, title, artist, album, year):
        run("lame", "--quiet", "-b", "128", "--id3v2-only", "--tt", title, "--ta", artist,
            "--tl", album, "--ty", year, wav(name, parts), os.path.join(src, name))

    # 440 Hz for 20 s, then 587 Hz: which one is heard tells the seek keys'
    # work apart from the passing of time. Ten steps to the file: 4 s each.
    mp3("a_song.mp3", [(440, 20), (587, 20)], "Song", "The Band", "Best Of", "1999")
    shutil.copy(wav("b_take", [(660, 6)]), os.path.join(src, "b_take.wav"))
    # Long enough that only Esc can silence it within the test's wait.
    run("oggenc", "--quiet", "-t", "Jam", "-a", "Trio", "-o", os.path.join(src, "c_jam.ogg"),
        wav("c_jam", [(550, 30)]))
    mp3("d_live.mp3", [(330, 6)], "Live", "Band", "Gig", "2004")
    mp3("e_outro.mp3", [(770, 3)], "Outro", "Band", "Gig", "2004")
    with open(os.path.join(src, "d_live.mp3.seg"), "wb") as f:
        f.write(b"segment marks of d_live\n")
    with open(os.path.join(src, "b_take.wav.seg"), "wb") as f:
        f.write(b"segment marks of b_take\n")
    return src, lib, rej


def main():
    args = sys.argv[1:]
    wayland = "--wayland" in args
    args = [a for a in args if a != "--wayland"]
    if len(args) != 1:
        raise SystemExit(__doc__.strip().rsplit("\n", 1)[-1])
    binary = args[0]
    s = Session()
    display = None
    check = Checks()
    failures = check.failures

    try:
        rec = Recorder(s)
        display = (Wayland if wayland else X11)(s)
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
        prog = s.spawn([os.path.join(app, "zamvero")], env=display.program_env(), stdout=log,
                       stderr=subprocess.STDOUT)
        main_window = display.wait_window(MAIN_TITLE, prog.pid)
        check(True, "the window is shown on %s (QT_QPA_PLATFORM=%s, window %s of pid %d)"
              % (display.name, display.program_env()["QT_QPA_PLATFORM"], main_window, prog.pid))
        key = display.key

        # Focus starts in the source folder field: two tabs reach the scan button.
        key("Tab", "Tab", "space")
        # Ten more tabs reach the file list; Home selects its first entry.
        key(*["Tab"] * 10)
        key("Home")

        # Keypad Enter plays a_song.mp3: 440 Hz at full volume.
        mark = rec.mark()
        key("KP_Enter")
        t_play = rec.wait_heard(440, mark, "keypad Enter to play a_song.mp3 (440 Hz)", length=5)
        full = rec.full_level(440, t_play)
        check(full > 0.3, "keypad Enter played a_song.mp3 (440 Hz at %.3f)" % full)

        # Keypad / twice, then *: the volume bar 20 -> 18 -> 19, 100 % -> 90 % -> 95 %.
        mark = rec.mark()
        key("KP_Divide", "KP_Divide")
        rec.wait_level(440, mark, 0.88 * full, 0.92 * full, "keypad / twice: 90 % volume")
        mark = rec.mark()
        key("KP_Multiply")
        rec.wait_level(440, mark, 0.935 * full, 0.965 * full, "keypad *: 95 % volume")
        check(True, "keypad / and * set the volume by steps of 5 %")

        # Keypad + five times: 20 s ahead, into the second tone, long before
        # playing on would get there.
        mark = rec.mark()
        key(*["KP_Add"] * 5)
        t_ahead = rec.wait_heard(587, mark, "keypad + to seek into the second tone (587 Hz)",
                                 timeout=10)
        check(rec.seconds(t_ahead - t_play) < 15,
              "keypad + seeked ahead (587 Hz %.1f s after the start)"
              % rec.seconds(t_ahead - t_play))
        # Keypad - twice: 8 s back, into the first tone again.
        mark = rec.mark()
        key("KP_Subtract", "KP_Subtract")
        rec.wait_heard(440, mark, "keypad - to seek back into the first tone (440 Hz)",
                       timeout=10)
        check(True, "keypad - seeked back")

        # Space pauses.
        mark = rec.mark()
        key("space")
        rec.wait_silent(mark, "Space to pause")
        check(True, "Space paused")

        # Keypad point (Del) and keypad 0 (Ins), Num Lock off.
        key("KP_Delete")  # a_song.mp3 -> rejected
        wait_for("keypad point to move a_song.mp3",
                 lambda: os.path.exists(os.path.join(rej, "a_song.mp3")), 20)
        key("KP_Insert")  # b_take.wav (+ .seg) -> library root
        wait_for("keypad 0 to move b_take.wav",
                 lambda: os.path.exists(os.path.join(lib, "b_take.wav.seg")), 20)
        check(True, "keypad point and keypad 0 moved their files")

        key("Down")  # c_jam.ogg -> d_live.mp3
        # Shift+Ins: the move dialog, with the name from the tags.
        display.shift_key("Insert")
        display.wait_window(DIALOG_TITLE, prog.pid, timeout=30)
        check(True, "Shift+Ins opened the move dialog")
        # F2 enters the library's first subfolder (Jazz); Enter moves, and its
        # release plays the entry selected after the move, e_outro.mp3.
        mark = rec.mark()
        key("F2", "Return")
        moved = os.path.join(lib, "Jazz", "2004 Gig Band Live.mp3")
        wait_for("Enter to move d_live.mp3 into Jazz", lambda: os.path.exists(moved + ".seg"), 20)
        rec.wait_heard(770, mark, "the dialog's Enter to play e_outro.mp3 (770 Hz)")
        check(True, "Enter in the move dialog moved the file and played the next entry")
        display.wait_focus(main_window, "the main window to have the keyboard again")

        # Keypad 5, Num Lock off: loop mode from e_outro.mp3 (3 s), which
        # wraps to the first entry, c_jam.ogg.
        mark = rec.mark()
        key("KP_Begin")
        t_loop = rec.wait_heard(550, mark, "loop mode to wrap to c_jam.ogg (550 Hz)", timeout=20)
        check(True, "keypad 5 looped from the last entry to the first")
        # Esc stops, long before c_jam.ogg ends.
        mark = rec.mark()
        key("Escape")
        t_stop = rec.wait_silent(mark, "Esc to stop c_jam.ogg")
        check(rec.seconds(t_stop - t_loop) < 25,
              "Esc stopped playback (%.1f s into c_jam.ogg)" % rec.seconds(t_stop - t_loop))

        # Back up the tab order from the list to the exit button.
        key(*["shift+Tab"] * 9)
        key("space")
        try:
            prog.wait(30)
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
    except Exception as e:
        check.stopped_early(e)
    finally:
        close_session(s, display, failures)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
