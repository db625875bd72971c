#!/usr/bin/env python3
"""vorn play --prebuffer of a song longer than the memory left to it: refused
with a reason and status 1 before anything is decoded, not killed for want of
memory part way.

The memory left is set by a control group of its own with a small memory
limit, which needs the right to make one (root, as in the test containers);
without it the test is skipped (status 77).

usage: cli_prebuffer_memory.py VORN_TOOL
"""
import os
import subprocess
import sys
import tempfile
import wave

LIMIT = 128 * 1024 * 1024
SKIP = 77


def makegroup(name):
    """A memory-limited control group: (folder, file to join it by), or None."""
    root = "/sys/fs/cgroup"
    candidates = []
    if os.path.exists(os.path.join(root, "cgroup.controllers")):
        candidates.append((os.path.join(root, name), "memory.max"))
    candidates.append((os.path.join(root, "memory", name), "memory.limit_in_bytes"))
    for folder, limitfile in candidates:
        try:
            os.mkdir(folder)
        except OSError:
            continue
        try:
            with open(os.path.join(folder, limitfile), "w") as out:
                out.write(str(LIMIT))
            return folder
        except OSError:
            os.rmdir(folder)
    return None


def main():
    vorn = sys.argv[1]
    group = makegroup("tovrin-prebuffer-%d" % os.getpid())
    if group is None:
        print("cannot make a memory-limited control group here; skipped")
        return SKIP
    try:
        with tempfile.TemporaryDirectory(prefix="tovrin-memory-") as folder:
            stem = os.path.join(folder, "song.wav")
            with wave.open(stem, "wb") as out:
                out.setnchannels(2)
                out.setsampwidth(2)
                out.setframerate(48000)
                out.writeframes(bytes(4800 * 4))
            subprocess.run([vorn, "create", "--dir", folder, "song", stem], check=True, capture_output=True)
            song = os.path.join(folder, "song.2.vorn")
            # Three quarters of the limit as 16-bit samples (sparse: no disk
            # used), twice that as the floats of the song buffer.
            os.truncate(song, LIMIT * 3 // 4)
            join = "echo $$ > %s/cgroup.procs && exec \"$0\" play --prebuffer \"$1\"" % group
            run = subprocess.run(["sh", "-c", join, vorn, song], capture_output=True, text=True, timeout=120)
            failures = []
            if run.returncode != 1:
                failures.append("status %d, want 1" % run.returncode)
            if "MB of memory to pre-buffer" not in run.stderr:
                failures.append("no reason on standard error: %r" % run.stderr)
            if failures:
                print("\n".join(failures))
                return 1
            return 0
    finally:
        os.rmdir(group)


if __name__ == "__main__":
    sys.exit(main())
