#!/usr/bin/python3
"""What a screen reader hears of the real program, read over the accessibility bus.

Runs inside a private session (tests/support/session.sh: Xvfb and a sound server)
and a private D-Bus session bus of its own (dbus-run-session), on which the bus
launcher of at-spi2-core starts the accessibility bus and its registry. The real
zamvero binary runs with Qt's accessibility bridge switched on and is driven
with xdotool; pyatspi reads what the program tells the bus:

- every control of the main window, the move dialog and the help window has
  its role and a name that says what it is;
- a file-list entry is heard by its file name first: Down in the list raises a
  focus event whose name begins with the next file's name;
- play, pause, resume, stop and loop mode are heard once each on the focused
  list entry, as its description ("b_второй.mp3, играет"); the main window is
  a frame named by its caption without the processor figure;
- while a file plays, the level meters keep an accessible value that moves but
  raise no more than a few events a second.

usage: tests/support/with_session.sh dbus-run-session -- accessibility.py PATH-TO-ZAMVERO
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

KEEP = os.environ.get("ZAMVERO_A11Y_KEEP")  # keep the work folder for a look
MAX_METER_EVENTS_PER_SECOND = 3
CAPTIONS = {"Настройка", "Информация", "Управление ", "Спектр",
            "Файлы (клавиши управления  Enter,Esc,Space,Del,Ins,Shift-Ins,+,-,/,*,5)",
            "Переименование файла по содержимому тегов",
            " Папка куда будет перенесен файл "}
CONTROL_ROLES = {"push button", "check box", "text", "slider", "progress bar", "spin button",
                 "list", "combo box", "image"}

failures = []


def check(cond, what):
    print(("ok     " if cond else "FAILED ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def key(*keys, pause=0.4):
    for k in keys:
        run("xdotool", "key", "--clearmodifiers", k)
        time.sleep(pause)


def pump(seconds, until=None):
    """Runs the event loop that delivers the bus's events, for at most seconds
    or until until() holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if until and until():
            return True
        if not context.iteration(False):
            time.sleep(0.01)
    return bool(until and until())


def wait_for(what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = what()
        if found:
            return found
        pump(0.1)
    return None


def role(node):
    return node.getRoleName()


def descendants(node, depth=0):
    for child in node:
        if child is None:
            continue
        yield child
        if depth < 12:
            yield from descendants(child, depth + 1)


def find(node, role_name, name=None, prefix=None):
    for d in descendants(node):
        if role(d) != role_name:
            continue
        if name is not None and d.name != name:
            continue
        if prefix is not None and not d.name.startswith(prefix):
            continue
        return d
    return None


def showing(node):
    return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)


def shown_dialog(app, title):
    """The dialog while it is shown (a closed one stays on the bus, hidden)."""
    for child in app:
        if child is not None and role(child) == "dialog" and child.name == title:
            return child if showing(child) else None
    return None


def controls(window):
    """(role, name, description) of every control in the window. A combo box's
    drop-down list is part of the combo box; the combo box itself is named by
    its value, as everywhere on this bus, and says what it is in its
    description."""
    found = []
    for d in descendants(window):
        if role(d) in CONTROL_ROLES and not (role(d) == "list" and role(d.parent) == "combo box"):
            found.append((role(d), d.name if role(d) != "combo box" else d.description))
    return found


def check_window(title, window, expected):
    """Each expected (role, name) is there, and every control has a name of its
    own: not empty, not a panel's caption, not shared with another control (a
    combo box: its description)."""
    found = controls(window)
    print("%s: %s" % (title, found), flush=True)
    for pair in expected:
        check(pair in found, "%s: %s %r" % (title, pair[0], pair[1]))
    names = [n for _, n in found]
    for r, n in found:
        check(n.strip() != "" and n not in CAPTIONS and names.count(n) == 1,
              "%s: the %s %r is named for itself" % (title, r, n))


def make_files(work):
    src, lib, rej = (os.path.join(work, d) for d in ("src", "lib", "rej"))
    for d in (src, os.path.join(lib, "Jazz"), os.path.join(lib, "Rock"), rej):
        os.makedirs(d)
    gen = os.path.join(work, "gen")
    os.makedirs(gen)

    def mp3(name, freq, tags):
        wav = os.path.join(gen, name + ".wav")
        # A level that never rests, as music's does: a tone beating at 3 Hz.
        run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
            "synth", "10", "sine", str(freq), "tremolo", "3", "90", "vol", "0.5")
        args = ["lame", "--quiet", "-b", "128", "--id3v2-only"]
        for flag, value in zip(("--tt", "--ta", "--tl", "--ty"), tags):
            if value:
                args += [flag, value]
        run(*args, wav, os.path.join(src, name))

    mp3("a_first.mp3", 440, ("Song", "The Band", "Best Of", "1999"))
    mp3("b_второй.mp3", 660, ("Вторая", "Группа", "", "2004"))
    return src, lib, rej


def main():
    binary = sys.argv[1]
    if not (os.environ.get("DISPLAY") and os.environ.get("DBUS_SESSION_BUS_ADDRESS")):
        raise SystemExit("no session: run this under with_session.sh and dbus-run-session")
    work = tempfile.mkdtemp(prefix="zamvero-a11y-")
    prog = None
    try:
        src, lib, rej = make_files(work)
        app_dir = os.path.join(work, "app")
        os.makedirs(app_dir)
        shutil.copy(binary, os.path.join(app_dir, "zamvero"))
        with open(os.path.join(app_dir, "ops.txt"), "wb") as f:
            f.write(("EDir.Text=%s\r\nEDelDir.Text=%s\r\nEDirTo.Text=%s\r\n"
                     % (src, rej, lib)).encode())
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for var in ("ZAMVERO_AUDIO", "QT_QPA_PLATFORM"):
            env.pop(var, None)
        log = open(os.path.join(work, "zamvero.log"), "wb")
        prog = subprocess.Popen([os.path.join(app_dir, "zamvero")], env=env, stdout=log,
                                stderr=subprocess.STDOUT)
        wid = run("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(prog.pid),
                  capture_output=True, timeout=90).stdout.split()[0].decode()
        run("xdotool", "windowfocus", "--sync", wid)

        def application():
            for a in pyatspi.Registry.getDesktop(0):
                if a is not None and a.get_process_id() == prog.pid and a.childCount:
                    return a
            return None

        app = wait_for(application)
        if not check(app is not None, "the program is on the accessibility bus"):
            return
        main_window = app[0]

        # --- The main window at rest.
        check_window("main window", main_window, [
            ("text", "Папка"), ("push button", "Выбрать: Папка"),
            ("text", "Папка для удаляемых файлов"),
            ("push button", "Выбрать: Папка для удаляемых файлов"),
            ("text", "Куда будем переносить файлы"),
            ("push button", "Выбрать: Куда будем переносить файлы"),
            ("push button", "Сканировать"), ("push button", "Выход"), ("push button", "Help"),
            ("check box", "С подкаталогами"), ("check box", "Сохр. имена подкаталогов"),
            ("check box", "Вычислять спектр "), ("slider", "Яркость спектра"),
            ("push button", "Pause"), ("slider", "Громкость"),
            ("progress bar", "Уровень, левый канал"), ("progress bar", "Уровень, правый канал"),
            ("slider", "Позиция воспроизведения"), ("spin button", "Масштаб перемещения"),
            ("list", "Файлы")])
        for caption in ("Длительность", "Текущая позиция"):
            labels = [d for d in descendants(main_window)
                      if role(d) == "label" and d.name == caption]
            check(len(labels) == 2, "main window: the caption and the empty time %r" % caption)

        # --- The file list, heard by file name.
        scan = find(main_window, "push button", "Сканировать")
        scan.queryAction().doAction(0)
        # Found by role too, so that a missing name fails its own check only.
        files = find(main_window, "list", "Файлы") or find(main_window, "list")
        entries = wait_for(lambda: files.childCount == 2 and [c.name for c in files])
        check(entries == ["a_first.mp3, папка " + src, "b_второй.mp3, папка " + src],
              "the entries are heard by file name, then folder: %r" % (entries,))

        focused = []

        def on_focus(event):
            if event.detail1 == 1:
                focused.append((role(event.source), event.source.name))

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        # The focus starts in the source folder field; twelve tabs reach the list.
        key(*["Tab"] * 12, pause=0.1)
        pump(0.5)
        key("Home")
        pump(1, lambda: any(n.startswith("a_first.mp3") for _, n in focused))
        del focused[:]
        key("Down")
        pump(5, lambda: any(n.startswith("b_второй.mp3") for _, n in focused))
        check(any(r == "list item" and n.startswith("b_второй.mp3") for r, n in focused),
              "Down raises a focus event named by the next file: %r" % (focused,))
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")

        # --- The state is heard on the focused entry, once for each change.
        told = []

        def on_description(event):
            if event.source is not None and role(event.source) == "list item":
                told.append(event.source.description)

        pyatspi.Registry.registerEventListener(
            on_description, "object:property-change:accessible-description")
        playing = "b_второй.mp3, играет"
        for keys, state in ((("Return",), playing), (("space",), "b_второй.mp3, пауза"),
                            (("space",), playing), (("Escape",), "b_второй.mp3, остановлено"),
                            (("KP_Begin",), playing + ", повтор"),
                            (("Escape",), "b_второй.mp3, остановлено")):
            before = len(told)
            key(*keys)
            pump(5, lambda: len(told) > before)
            pump(0.5)
            check(told[before:] == [state],
                  "%s is heard once on the focused entry as %r: %r"
                  % ("+".join(keys), state, told[before:]))
        pyatspi.Registry.deregisterEventListener(
            on_description, "object:property-change:accessible-description")
        check(role(main_window) == "frame" and main_window.name == "Сотировка аудио-файлов",
              "the main window is a frame named by its caption: %s %r"
              % (role(main_window), main_window.name))

        # --- Playing: the meters move, but quietly.
        meters = [d for d in descendants(main_window) if role(d) == "progress bar"]
        events = {"meter": 0, "other": 0}

        def on_value(event):
            meter = event.source is not None and role(event.source) == "progress bar"
            events["meter" if meter else "other"] += 1

        kinds = ("object:property-change:accessible-value", "object:value-changed")
        for kind in kinds:
            pyatspi.Registry.registerEventListener(on_value, kind)
        key("Return")
        highest = [0, 0]
        start = time.monotonic()
        while time.monotonic() - start < 3.0:
            pump(0.1)
            for i, m in enumerate(meters):
                highest[i] = max(highest[i], m.queryValue().currentValue)
        seconds = time.monotonic() - start
        for kind in kinds:
            pyatspi.Registry.deregisterEventListener(on_value, kind)
        check(min(highest) > 0, "the meters' accessible values follow the sound: %r" % highest)
        check(events["other"] > 0,
              "the position bar's value events arrive (%d)" % events["other"])
        check(events["meter"] <= MAX_METER_EVENTS_PER_SECOND * seconds,
              "the meters raise %d value events in %.1f s" % (events["meter"], seconds))
        position = lambda: find(main_window, "label", prefix="Текущая позиция 0:0")
        check(wait_for(position, 10) is not None, "the position is heard with its caption")
        check(find(main_window, "label", "Длительность 0:10") is not None,
              "the duration is heard with its caption")
        key("Escape")

        # --- The move dialog (Shift held until Ins is released).
        run("xdotool", "keydown", "shift", "key", "Insert", "keyup", "shift")
        title = "Перенос аудио-файлов ( выбери папку куда перенести)"
        dialog = wait_for(lambda: shown_dialog(app, title))
        if check(dialog is not None, "the move dialog opens"):
            depth = len([p for p in lib.split("/") if p])
            check_window("move dialog", dialog, [
                ("text", "Новое имя файла"), ("check box", "Год: 2004"),
                ("check box", "Название: Вторая"), ("check box", "Артист: Группа"),
                ("check box", "Альбом: пусто"),
                ("list", "Папка куда будет перенесен файл"), ("combo box", "Диск"),
                ("push button", "OK"), ("push button", "Cancel")])
            folders = (find(dialog, "list", "Папка куда будет перенесен файл")
                       or find(dialog, "list"))
            names = [c.name for c in folders]
            check(names[depth:] == ["lib, уровень %d" % depth, "Jazz, уровень %d" % (depth + 1),
                                    "Rock, уровень %d" % (depth + 1)]
                  and names[0] == "/, уровень 0",
                  "the folders are heard with their depth: %r" % names)
            key("Escape")
            check(wait_for(lambda: not showing(dialog), 10), "the move dialog closes")

        # --- The help window.
        find(main_window, "push button", "Help").queryComponent().grabFocus()
        pump(0.5)
        key("space")
        about = wait_for(lambda: shown_dialog(app, "About+Help"))
        if check(about is not None, "the help window opens"):
            check_window("help window", about, [
                ("image", "Картинка программы"), ("text", "Справка"), ("push button", "OK")])
            key("Escape")
    finally:
        if prog is not None:
            prog.terminate()
            try:
                prog.wait(10)
            except subprocess.TimeoutExpired:
                prog.kill()
        if KEEP:
            print("work folder kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
