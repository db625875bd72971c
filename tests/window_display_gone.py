#!/usr/bin/env python3
"""The window when its X server goes away (the session ended, the display
server crashed): the program ends at once with a failing status, and leaves
nothing behind.

- During a creation (the remote-controlled window, tovrindriver): no partial
  file stays in the output folder.
- While the start-up device scan's helper hangs in the sound system's probe
  (an ALSA device whose sound server accepts and never answers): the helper
  ends with the window instead of hanging on.

Each case runs a private Xvfb of its own. Skips (77) without Xvfb.

usage: window_display_gone.py TOVRIN TOVRINDRIVER
"""
import glob
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from xserver import startxvfb


def startx(folder):
    """A private Xvfb on a free display number; returns (process, env)."""
    xvfb, display = startxvfb()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=folder)
    # No session bus: Qt would start one for the display (dbus-launch), which outlives the test.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(folder, "nobus")
    return xvfb, env


def stopx(xvfb):
    xvfb.kill()
    xvfb.wait()


def waitfor(process, timeout=10):
    """The exit status, or None when the process is still running after timeout."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def sparsewav(path, seconds):
    """A 16-bit stereo 48 kHz WAV of silence, its data a hole in the file."""
    size = seconds * 48000 * 4
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + size) + b"WAVEfmt " +
                  struct.pack("<IHHIIHH", 16, 1, 2, 48000, 48000 * 4, 4, 16) + b"data" + struct.pack("<I", size))
        out.truncate(44 + size)


def creation(driver, folder, failures):
    out = os.path.join(folder, "out")
    os.mkdir(out)
    wav = os.path.join(folder, "long.wav")
    sparsewav(wav, 2400)  # 460 MB: far more than the few milliseconds the window takes to end
    xvfb, env = startx(folder)
    window = subprocess.Popen([driver], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
    try:
        while not window.stdout.readline().startswith("driver ready"):
            if window.poll() is not None:
                failures.append("the window did not start")
                return
        window.stdin.write("create %s %s\n" % (out, wav))
        window.stdin.flush()
        partials = []
        deadline = time.monotonic() + 20
        while not partials and time.monotonic() < deadline and window.poll() is None:
            partials = glob.glob(os.path.join(out, ".*.part"))
            time.sleep(0.001)
        if not partials:
            failures.append("creation: no partial file appeared")
            return
        # Held while the server goes, so that the creation is still under way
        # when the window learns of it.
        window.send_signal(signal.SIGSTOP)
        stopx(xvfb)
        window.send_signal(signal.SIGCONT)
        status = waitfor(window)
        if status is None:
            failures.append("creation: the window was still running 10 s after the X server went")
        elif status <= 0:
            failures.append("creation: the window ended with status %d, not a failure" % status)
        left = glob.glob(os.path.join(out, ".*.part"))
        if left:
            failures.append("creation: left behind %s" % ", ".join(os.path.basename(p) for p in left))
        print("creation: status %s, files left: %s" % (status, os.listdir(out)))
    finally:
        if window.poll() is None:
            window.kill()
            window.wait()
        stopx(xvfb)


def scanhelper(tovrin, folder, failures):
    home = os.path.join(folder, "home")
    os.mkdir(home)
    quiet = os.path.join(folder, "quiet.sock")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(quiet)
    listener.listen(16)
    with open(os.path.join(home, ".asoundrc"), "w") as config:
        config.write('pcm.stall {\n    type pulse\n    server "unix:%s"\n}\n' % quiet)
    xvfb, env = startx(folder)
    env["HOME"] = home
    window = subprocess.Popen([tovrin], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              start_new_session=True)
    helper = None
    try:
        deadline = time.monotonic() + 20
        while helper is None and time.monotonic() < deadline and window.poll() is None:
            found = subprocess.run(["pgrep", "-P", str(window.pid), "-f", "device-scan-helper"],
                                   capture_output=True, text=True).stdout.split()
            helper = int(found[0]) if found else None
            time.sleep(0.05)
        if helper is None:
            failures.append("scan helper: never seen")
            return
        # Hanging: the probe waits on the quiet server.
        time.sleep(1)
        if not os.path.exists("/proc/%d" % helper):
            print("scan helper: ended by itself (no ALSA pulse plugin?); skipped")
            return
        stopx(xvfb)
        status = waitfor(window)
        if status is None:
            failures.append("scan helper: the window was still running 10 s after the X server went")
        elif status <= 0:
            failures.append("scan helper: the window ended with status %d, not a failure" % status)
        deadline = time.monotonic() + 5
        while os.path.exists("/proc/%d/exe" % helper) and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists("/proc/%d/exe" % helper):
            failures.append("scan helper: still running 5 s after the window ended")
        print("scan helper: window status %s" % status)
    finally:
        try:
            os.killpg(window.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        window.wait()
        stopx(xvfb)
        listener.close()


def main():
    tovrin, driver = sys.argv[1], sys.argv[2]
    if not shutil.which("Xvfb"):
        print("no Xvfb")
        return 77
    failures = []
    with tempfile.TemporaryDirectory(prefix="tovrin-xgone-") as folder:
        os.chmod(folder, 0o700)
        creation(driver, folder, failures)
        scanhelper(tovrin, folder, failures)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
