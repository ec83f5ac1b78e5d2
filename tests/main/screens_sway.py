#!/usr/bin/python3
"""The window checks of tst_screens on a headless sway (Wayland) of each screen
size, at each scale factor:

    tests/main/screens_sway.py PATH-TO-tst_screens

sway refuses to run as root: under root it runs as nobody, in a runtime folder
of its own that root reaches as well. Wayland tells a program its windows'
sizes but not their places on the screen, so there the check holds each
window's size, with its frame, to the screen's and its controls to their
panels and neighbours."""
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

SCREENS = ("1280x720", "1366x768", "1920x1080")
SCALES = ("1", "1.25", "1.5", "2")


def run_on(screen, binary):
    runtime = tempfile.mkdtemp(prefix="zamvero-screens-")
    failed = 0
    sway = None
    try:
        config = os.path.join(runtime, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %s\nxwayland disable\n" % screen)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": runtime,
               "HOME": runtime, "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        kw = {}
        if os.geteuid() == 0:
            user = pwd.getpwnam("nobody")
            os.chown(runtime, user.pw_uid, user.pw_gid)
            os.chown(config, user.pw_uid, user.pw_gid)
            kw = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}
        os.chmod(runtime, 0o700)
        log = open(os.path.join(runtime, "sway.log"), "wb")
        sway = subprocess.Popen(["sway", "-c", config], env=env, stdout=log,
                                stderr=subprocess.STDOUT, **kw)
        display = None
        for _ in range(300):
            found = [p for p in glob.glob(os.path.join(runtime, "wayland-[0-9]*"))
                     if not p.endswith(".lock")]
            if found or sway.poll() is not None:
                display = found[0] if found else None
                break
            time.sleep(0.1)
        if display is None:
            print("sway did not start on %s" % screen)
            return 1
        for scale in SCALES:
            test_env = dict(os.environ, WAYLAND_DISPLAY=display, QT_QPA_PLATFORM="wayland",
                            QT_SCALE_FACTOR=scale, ZAMVERO_AUDIO="none",
                            XDG_RUNTIME_DIR=runtime)
            test_env.pop("DISPLAY", None)
            print("=== Wayland %s at %s" % (screen, scale), flush=True)
            failed += subprocess.run([binary], env=test_env).returncode != 0
    finally:
        if sway is not None and sway.poll() is None:
            sway.terminate()
            sway.wait(10)
        shutil.rmtree(runtime, ignore_errors=True)
    return failed


def main():
    failed = sum(run_on(screen, sys.argv[1]) for screen in SCREENS)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
