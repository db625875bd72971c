#!/usr/bin/env python3
"""The window as a media player on a private session bus, driven the way a
desktop's media controls drive it (dbus-send), while it plays into the test
sound server.

- The bus name appears once the window is up; the root interface names it.
- Metadata carries the opened file's track info, length and address.
- Play, Pause, PlayPause and Stop move the transport, and PlaybackStatus and
  the PropertiesChanged signals follow; Position stands still while paused.
- Volume is set on the volume menu's steps.
- OpenUri of another .vorn file plays that file.
- Without a session bus the window starts all the same.

usage: window_mpris.py TOVRIN VORN
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from xserver import ended

TOVRIN, VORN = sys.argv[1], sys.argv[2]
NAME = "org.mpris.MediaPlayer2.tovrin"
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def makesong(folder, name, seconds, **info):
    wav = os.path.join(folder, name + ".wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "4", "-b", "16", wav, "synth", str(seconds), "sine", "440",
                    "vol", "0.3"], check=True, stderr=subprocess.DEVNULL)
    args = [VORN, "create", "--dir", folder]
    for key, value in info.items():
        args += ["--" + key, value]
    subprocess.run(args + [name, wav], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(folder, name + ".4.vorn")


def send(env, method, *args, interface=PLAYER):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + NAME, PATH,
                          interface + "." + method, *args], env=env, capture_output=True, text=True, timeout=10)
    return out.stdout if out.returncode == 0 else "ERROR " + out.stderr


def get(env, prop, interface=PLAYER):
    return send(env, "Get", "string:" + interface, "string:" + prop, interface="org.freedesktop.DBus.Properties")


def waitfor(predicate, timeout=8):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


def status(env):
    found = re.search(r'string "(\w+)"', get(env, "PlaybackStatus"))
    return found.group(1) if found else None


def position(env):
    found = re.search(r"int64 (\d+)", get(env, "Position"))
    return int(found.group(1)) if found else -1


def main():
    for tool in ("dbus-daemon", "dbus-send", "dbus-monitor", "sox"):
        if not shutil.which(tool):
            print("skipped: no", tool)
            return 77
    if not os.environ.get("PULSE_SERVER"):
        sys.exit("the test sound server's environment is not set (scripts/testaudio.sh start)")
    folder = tempfile.mkdtemp(prefix="tovrin-mpris-")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    window = monitor = None
    try:
        address = bus.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=folder)
        first = makesong(folder, "first", 20, track="Tide Line", artist="Nobody", album="Shore", number="3")
        second = makesong(folder, "second", 20, track="Second Song")

        monitor = subprocess.Popen(["dbus-monitor", "--session",
                                    "type='signal',interface='org.freedesktop.DBus.Properties',path='%s'" % PATH],
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        log = open(os.path.join(folder, "console.txt"), "w")
        window = subprocess.Popen([TOVRIN, first], env=env, stdout=log, stderr=subprocess.STDOUT)

        names = lambda: NAME in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.ListNames"], env=env, capture_output=True, text=True).stdout
        check(waitfor(names), "the bus name appears")
        check('"tovrin"' in get(env, "Identity", interface="org.mpris.MediaPlayer2"), "Identity is tovrin")

        meta = get(env, "Metadata")
        for expected in ('"Tide Line"', '"Nobody"', '"Shore"', "int64 20000000", "int32 3",
                         '"file://' + first + '"', "/org/mpris/MediaPlayer2/tovrin/track/"):
            check(expected in meta, "Metadata holds " + expected)
        check(status(env) == "Stopped", "Stopped before Play")

        send(env, "Play")
        check(waitfor(lambda: status(env) == "Playing"), "Playing after Play")
        check(waitfor(lambda: position(env) > 300000), "Position moves while playing")
        time.sleep(0.5)  # the window tells the bus of changes a few times a second

        send(env, "Pause")
        check(waitfor(lambda: status(env) == "Paused"), "Paused after Pause")
        time.sleep(0.3)
        held = position(env)
        time.sleep(0.6)
        check(abs(position(env) - held) < 50000, "Position stands still while paused")
        send(env, "PlayPause")
        check(waitfor(lambda: status(env) == "Playing"), "Playing after PlayPause")

        send(env, "Set", "string:" + PLAYER, "string:Volume", "variant:double:0.6",
             interface="org.freedesktop.DBus.Properties")
        check(waitfor(lambda: "double 0.6" in get(env, "Volume")), "Volume on the 60% step")

        send(env, "OpenUri", "string:file://" + second)
        check(waitfor(lambda: '"Second Song"' in get(env, "Metadata")), "OpenUri opens the file")
        check(waitfor(lambda: status(env) == "Playing"), "OpenUri plays the file")

        send(env, "Stop")
        check(waitfor(lambda: status(env) == "Stopped"), "Stopped after Stop")
        check("false" in get(env, "CanGoNext"), "no next track")

        time.sleep(0.5)
        monitor.send_signal(signal.SIGTERM)
        signals = monitor.communicate(timeout=5)[0]
        for value in ("Playing", "Paused", "Stopped"):
            check(re.search(r'string "PlaybackStatus"\s+variant\s+string "%s"' % value, signals),
                  "PropertiesChanged tells " + value)
        window.kill()
        window.wait()
        log.close()
        console = open(os.path.join(folder, "console.txt")).read()
        check("\n0.6\n" in console, "the volume change is on the console")

        # No bus: the window starts and stays up.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(folder, "nobus")
        lonely = subprocess.Popen([TOVRIN, first], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        time.sleep(2)
        check(lonely.poll() is None, "the window starts without a session bus")
        lonely.kill()
        out = lonely.communicate()[0].decode(errors="replace")
        check("Opening " + first in out, "and opens its file")
    finally:
        ended(window, monitor, bus)
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
