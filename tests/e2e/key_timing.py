#!/usr/bin/python3
"""Keys whose outcome used to depend on timing, on the real program, judged by
what is heard.

1. Right after Tab into a freshly scanned list of 5,000 entries, End then Enter
   plays the last file (not the first).
2. A move with rename refused because the target exists keeps the same stream
   playing: a file whose tone changes at 3 s is past the change before
   Shift+Ins, and still past it (never back at the start) after the dialog's
   Enter and after the message box is closed.
3. Loop mode wraps, RUNS times in a row in one session: End, keypad 5 with Num
   Lock off, and the first file's tone is heard after the last file's.

Runs inside a private session (tests/support/with_session.sh), on X11 or, with
--wayland, on a headless sway; the session, recorder and displays are those of
tests/support/session.py.

usage: tests/support/with_session.sh key_timing.py [--wayland] [--runs N] PATH-TO-ZAMVERO
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import session  # noqa: E402

ENTRIES = 5000
FIRST, CHANGE_FROM, CHANGE_TO, LAST = 440, 330, 990, 660


def plays_on(rec, mark):
    """Whether the two seconds after mark (recorded already) are the changed
    file past its change: its second tone from the first 0.3 s on, never its
    first, and no longer silent than an underrun of a loaded machine leaves
    (some hundred milliseconds, counted by bench_audio_gaps). A stopped stream
    falls silent for the rest, and a restarted one sounds the first tone for
    3 s. Returns (passed, what was heard)."""
    first = -(-mark // session.BLOCK)
    blocks = range(first, first + 20)
    heard = [rec.amplitude(CHANGE_TO, b) > 0.1 for b in blocks]
    longest = run = 0
    for tone in heard:
        run = 0 if tone else run + 1
        longest = max(longest, run)
    passed = (any(heard[:3]) and longest < 5
              and not any(rec.amplitude(CHANGE_FROM, b) > 0.1 for b in blocks))
    return passed, rec.story(mark, {CHANGE_FROM: "the first tone", CHANGE_TO: "the second tone"})


def make_fixtures(s):
    src, lib, rej = s.path("inbox"), s.path("library"), s.path("rejected")
    for d in (src, lib, rej, s.path("gen")):
        os.makedirs(d)

    def tone(path, parts):
        session.tone(path, parts, s.path("gen"))

    # The list: the first file, the file whose tone changes at 3 s, entries
    # that only fill the list (never played), and the last file, short so that
    # loop mode soon wraps.
    tone(os.path.join(src, "0000_first.wav"), [(FIRST, 60)])
    tone(os.path.join(src, "0001_change.wav"), [(CHANGE_FROM, 3), (CHANGE_TO, 60)])
    for i in range(2, ENTRIES - 1):
        open(os.path.join(src, "%04d_filler.mp3" % i), "wb").close()
    tone(os.path.join(src, "9999_last.wav"), [(LAST, 2)])
    # A file of the same name already in the library: the move is refused.
    shutil.copy(os.path.join(src, "0000_first.wav"), os.path.join(lib, "0001_change.wav"))
    return src, lib, rej


def main():
    args = sys.argv[1:]
    wayland = "--wayland" in args
    args = [a for a in args if a != "--wayland"]
    runs = 10
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 1:
        raise SystemExit(__doc__.strip().rsplit("\n", 1)[-1])
    s = session.Session()
    display = None
    check = session.Checks()
    failures = check.failures

    try:
        rec = session.Recorder(s)
        display = (session.Wayland if wayland else session.X11)(s)
        src, lib, rej = make_fixtures(s)
        app = s.path("app")
        os.makedirs(app)
        shutil.copy(args[0], os.path.join(app, "zamvero"))
        with open(os.path.join(app, "ops.txt"), "wb") as f:
            f.write(("EDir.Text=%s\r\nEDelDir.Text=%s\r\nEDirTo.Text=%s\r\n"
                     % (src, rej, lib)).encode())
        log = open(s.path("zamvero.log"), "wb")
        prog = s.spawn([os.path.join(app, "zamvero")], env=display.program_env(), stdout=log,
                       stderr=subprocess.STDOUT)
        display.wait_window(session.MAIN_TITLE, prog.pid)
        key = display.key

        # 1. Scan, Tab into the list and End, Enter at once.
        mark = rec.mark()
        key("Tab", "Tab", "space")
        key(*["Tab"] * 10)
        key("End", "Return")
        rec.wait_heard(LAST, mark, "End, Enter after Tab into %d entries to play the last file"
                       % ENTRIES, timeout=60)
        check(rec.first_run(mark, lambda b: rec.amplitude(FIRST, b) > 0.1, 2) is None,
              "End then Enter right after Tab into %d entries played the last file" % ENTRIES)

        # 2. The refused move: the stream plays on past its change.
        key("Escape", "Home", "Down", "Return")
        mark = rec.mark()
        rec.wait_heard(CHANGE_TO, mark, "0001_change.wav past its change", timeout=20, length=3)
        display.shift_key("Insert")
        display.wait_window(session.DIALOG_TITLE, prog.pid, timeout=30)
        mark = rec.mark()
        key("Return")  # the proposal is the old name: the target is taken
        # The message box is up now; two seconds of the recording must be the
        # second tone: a restart would sound the first for 3 s.
        rec.wait_run("two seconds of sound after the dialog", mark,
                     lambda b: True, 20, 20)
        passed, heard = plays_on(rec, mark)
        check(passed, "the refused move's Enter left the stream playing past its change (%s)"
              % heard)
        mark = rec.mark()
        key("Return")  # closes the message box
        # Without a window manager nothing hands the keyboard back under X11.
        display.wait_window(session.MAIN_TITLE, prog.pid)
        rec.wait_run("two seconds of sound after the message box", mark,
                     lambda b: True, 20, 20)
        passed, heard = plays_on(rec, mark)
        check(passed, "after the message box the same stream plays on past its change (%s)"
              % heard)
        check(os.path.exists(os.path.join(src, "0001_change.wav")), "nothing was moved")

        # 3. Loop mode wraps, again and again.
        wrapped = 0
        for run_no in range(1, runs + 1):
            key("Escape")
            rec.wait_silent(rec.mark(), "Escape to stop before loop run %d" % run_no)
            mark = rec.mark()
            key("End")
            key("KP_Begin")
            try:
                t_last = rec.wait_heard(LAST, mark, "loop run %d: the last file" % run_no)
                rec.wait_heard(FIRST, t_last, "loop run %d: the wrap to the first file" % run_no,
                               timeout=20)
                wrapped += 1
            except TimeoutError as e:
                print("FAILED %s" % e, flush=True)
                # Whether the last file ended, played on or was followed by
                # something else, and whether the caption still shows loop
                # mode.
                print("  heard since the keys: %s" % rec.story(
                    mark, {LAST: "the last file", FIRST: "the first file"}), flush=True)
                print("  captions: %s" % display.captions(prog.pid), flush=True)
        check(wrapped == runs, "loop mode wrapped from the last entry to the first in %d of %d "
              "runs" % (wrapped, runs))
        key("Escape")
        prog.terminate()
        prog.wait(30)
    except Exception as e:
        check.stopped_early(e)
    finally:
        session.close_session(s, display, failures, tail=3000)
    return session.report(failures)


if __name__ == "__main__":
    sys.exit(main())
