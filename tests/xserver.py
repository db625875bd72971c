"""A private X server for the window's tests, and the end of a test's run."""
import os
import subprocess
import sys


def startxvfb():
    """A private Xvfb (1280x800) on a free display number: (process, ":N")."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
                            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def ended(*processes):
    """Kills whichever of the processes still runs, and waits for it."""
    for process in processes:
        if process and process.poll() is None:
            process.kill()
            process.wait()


def verdict(failures):
    """Prints each failure; the test's exit status."""
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0
