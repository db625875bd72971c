#!/usr/bin/env python3
"""The window as a screen reader finds it on the accessibility bus (AT-SPI),
under a private X server and session bus: every button, check box, tab,
menu and the seek bar has a name, spoken as it reads (no padding blanks,
no line breaks); every menu is labelled by the label above it; labels
that only hold blanks (spacers) are not shown to it; and the level meters
name each output with its level.

With the test sound server's environment, it also opens a 4.0 song, presses
"Play .vorn file" through the accessibility bus as a screen reader's user
would, and reads the meters while the song plays.

usage: window_accessibility.py TOVRIN VORN
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
except ImportError:
    # The AT-SPI bindings come with the system's own Python.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") \
            and not os.environ.get("TOVRIN_A11Y_REEXEC"):
        os.environ["TOVRIN_A11Y_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("skipped: no pyatspi")
    sys.exit(77)

from xserver import ended, startxvfb, verdict  # noqa: E402

CONTROLS = {"push button", "check box", "combo box", "slider", "page tab", "toggle button"}
failures = []


def walk(node, found):
    try:
        role, name, state = node.getRoleName(), node.name, node.getState()
    except Exception:
        return
    found.append((role, name, state, node))
    for child in node:
        walk(child, found)


def makesong(vorn, folder):
    wav = os.path.join(folder, "a.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "4", "-b", "16", wav, "synth", "20", "sine", "440", "vol", "0.5"],
                   check=True, stderr=subprocess.DEVNULL)
    subprocess.run([vorn, "create", "--dir", folder, "song", wav], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return os.path.join(folder, "song.4.vorn")


def main():
    tovrin, vorn = sys.argv[1], sys.argv[2]
    sound = bool(os.environ.get("PULSE_SERVER")) and shutil.which("sox") is not None
    for tool in ("Xvfb", "dbus-daemon"):
        if not shutil.which(tool):
            print("skipped: no", tool)
            return 77
    folder = tempfile.mkdtemp(prefix="tovrin-a11y-")
    xvfb, display = startxvfb()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    window = None
    try:
        address = bus.stdout.readline().strip()
        os.environ.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=folder,
                          QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        song = [makesong(vorn, folder)] if sound else []
        window = subprocess.Popen([tovrin] + song, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        app = None
        end = time.monotonic() + 20
        while app is None and time.monotonic() < end:
            time.sleep(0.3)
            try:
                app = next((a for a in pyatspi.Registry.getDesktop(0) if a and a.name == "tovrin"), None)
            except Exception:
                app = None
        if app is None:
            print("FAIL: tovrin never appeared on the accessibility bus")
            return 1
        time.sleep(1)
        found = []
        walk(app, found)
        controls = [f for f in found if f[0] in CONTROLS]
        if len(controls) < 20:
            failures.append("only %d controls found" % len(controls))
        for role, name, state, node in controls:
            if not name:
                failures.append("a %s without a name" % role)
            elif name != name.strip() or "\n" in name or "  " in name:
                failures.append("%s %r: padding or line breaks in its name" % (role, name))
            if role == "combo box":
                labels = [r for r in node.getRelationSet() if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
                if not labels:
                    failures.append("combo box %r is labelled by nothing" % name)
        sliders = [f for f in controls if f[0] == "slider"]
        if [f[1] for f in sliders] != ["Position"]:
            failures.append("the seek bar: %r" % [f[1] for f in sliders])
        elif not sliders[0][2].contains(pyatspi.STATE_FOCUSABLE):
            failures.append("the seek bar cannot take the focus")
        for role, name, state, node in found:
            if role == "label" and not name and state.contains(pyatspi.STATE_VISIBLE):
                failures.append("a label without a name is shown to the screen reader")
        print("%d objects, %d controls" % (len(found), len(controls)))
        if sound:
            play = [f[3] for f in controls if f[0] == "push button" and f[1] == "Play .vorn file"]
            if not play:
                failures.append("no Play button by its text")
            else:
                play[0].queryAction().doAction(0)
                meters = []
                end = time.monotonic() + 10
                while time.monotonic() < end:
                    time.sleep(0.5)
                    found = []
                    walk(app, found)
                    meters = [(f[1], f[3].queryValue().currentValue) for f in found
                              if f[0] == "progress bar" and (f[1] or "").startswith("Out ")]
                    if len(meters) == 4 and all(level > -60 for _, level in meters):
                        break
                print("meters:", meters)
                names = [name for name, _ in meters]
                if len(names) != 4 or not all(name.startswith("Out %d" % (k + 1)) for k, name in enumerate(names)):
                    failures.append("the meters are named %r" % names)
                if not all(-60 < level <= 0 for _, level in meters):
                    failures.append("the meters' levels while playing: %r" % meters)
    finally:
        ended(window, bus, xvfb)
        shutil.rmtree(folder, ignore_errors=True)
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
