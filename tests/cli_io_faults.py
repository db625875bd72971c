#!/usr/bin/env python3
"""vorn when reading or writing a file fails part-way, with the failures made
by strace's fault injection on the system calls that touch that one file.

files: vorn info, create (from WAV, FLAC and AIFF stems) and export (to every
format) with a read error (EIO) or a write error (ENOSPC, EIO) at the start,
in the middle and in the last calls, and with every call interrupted once
(EINTR). Each run either does exactly what a run without the fault does
(the same bytes) or fails with status 1 and the system's reason, leaving
neither the file nor its partial file behind.
Ctrl+C while a read does not return ends create and export all the same.

sync: a file that replaces another is synced before the rename, and the
folder after it; a new file is not synced at all.

play (label sound): a read error in the last data read ends every player with
status 1 and the reason, not as a song played out.

Exits 77 (skipped) when strace cannot trace here.

usage: cli_io_faults.py VORN_TOOL files|play|sync
"""
import glob
import json
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

FORMATS = ["wav", "flac", "w64", "aiff", "caf"]
PLAYERS = [[], ["--prebuffer"], ["--soundcard"], ["--prebuffer", "--soundcard"]]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


class Traced:
    """argv running under strace, whose expressions trace (and fail) the
    calls on paths: templates where {pid} is the pid argv runs as, which its
    partial files are named after. Its output is read as it comes."""

    def __init__(self, argv, paths, expressions, log="/dev/null", cwd=None):
        go_r, go_w = os.pipe()
        out_r, out_w = os.pipe()
        err_r, err_w = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            os.dup2(out_w, 1)
            os.dup2(err_w, 2)
            if cwd:
                os.chdir(cwd)
            os.read(go_r, 1)  # until strace holds this process
            # LeakSanitizer stops the threads through ptrace, which strace holds already.
            options = os.environ.get("ASAN_OPTIONS", "")
            os.environ["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
            os.execv(argv[0], argv)
        for fd in (go_r, out_w, err_w):
            os.close(fd)
        command = ["strace", "-f", "-qq", "-y", "-o", log, "-p", str(self.pid)]
        for path in paths:
            command += ["-P", path.format(pid=self.pid)]
        for expression in expressions:
            command += ["-e", expression]
        self.tracer = subprocess.Popen(command, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.tracer.poll() is None:
            with open(f"/proc/{self.pid}/status") as status:
                if any(line.split() == ["TracerPid:", str(self.tracer.pid)] for line in status):
                    break
            time.sleep(0.01)
        self.texts = {"out": b"", "err": b""}
        self.readers = [threading.Thread(target=self._drain, args=(out_r, "out")),
                        threading.Thread(target=self._drain, args=(err_r, "err"))]
        for reader in self.readers:
            reader.start()
        os.write(go_w, b"x")
        os.close(go_w)

    def _drain(self, fd, key):
        while chunk := os.read(fd, 65536):
            self.texts[key] += chunk
        os.close(fd)

    def err(self):
        return self.texts["err"].decode(errors="replace")

    def finish(self):
        """(status, stdout, stderr) once it has ended."""
        timer = threading.Timer(120, lambda: os.kill(self.pid, 9))  # a hang fails, it does not block the suite
        timer.start()
        _, status = os.waitpid(self.pid, 0)
        timer.cancel()
        for reader in self.readers:
            reader.join()
        self.tracer.wait(timeout=30)
        return os.waitstatus_to_exitcode(status), self.texts["out"].decode(errors="replace"), self.err()


def faultrun(argv, paths, expressions, log="/dev/null", cwd=None):
    return Traced(argv, paths, expressions, log, cwd).finish()


def waitfor(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


def calls(argv, paths, names, cwd=None):
    """The results of the calls named, on paths, in a run without faults."""
    with tempfile.NamedTemporaryFile(mode="r") as log:
        status, _, err = faultrun(argv, paths, ["trace=" + ",".join(names)], log.name, cwd)
        if status != 0:
            sys.exit(f"{argv} failed without a fault: {err}")
        results = []
        for line in log:
            match = re.match(r"\d+\s+(\w+)\(.*\)\s+=\s+(-?\d+)", line)
            if match and match.group(1) in names:
                results.append(int(match.group(2)))
        return results


def picks(results):
    """Call numbers (1-based) to fail: the first, one in the middle, and the
    last two that moved data."""
    moved = [i + 1 for i, n in enumerate(results) if n > 0]
    chosen = {1, moved[len(moved) // 2], moved[-1]} | set(moved[-2:])
    return sorted(chosen)


def leftovers(folder, name):
    return [p for p in glob.glob(os.path.join(folder, ".*")) if os.path.basename(p).startswith("." + name)]


def samefile(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def stems(folder):
    wav = os.path.join(folder, "stem.wav")
    with wave.open(wav, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(48000)
        frames = 48000
        out.writeframes(b"".join(struct.pack("<hh", (i * 37) % 30000 - 15000, (i * 91) % 20000 - 10000)
                                 for i in range(frames)))
    paths = {"wav": wav}
    for kind in ("flac", "aiff"):
        paths[kind] = os.path.join(folder, "stem." + kind)
        subprocess.run(["sox", wav, paths[kind]], check=True, capture_output=True)
    # A FLAC encoded to a pipe does not say how long it is: its frames are counted.
    paths["unsized flac"] = os.path.join(folder, "unsized.flac")
    with open(wav, "rb") as source, open(paths["unsized flac"], "wb") as sink:
        subprocess.run(["flac", "-s", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=2",
                        "--bps=16", "--sample-rate=48000", "-", "-c"], input=source.read()[44:], stdout=sink, stderr=subprocess.DEVNULL,
                       check=True)
    return paths


def outcome(label, status, out, err, produced, reference, folder, name, reasoned):
    """The run did the same as without the fault, or failed saying why (with
    the system's reason where our own code made the call; libsndfile and
    libFLAC give reasons of their own)."""
    if status == 0:
        check(os.path.exists(produced) and samefile(produced, reference),
              f"{label}: reported done, but the file differs from one made without the fault")
    else:
        check(status == 1 and err.strip(), f"{label}: status {status}, {err.strip()}")
        if reasoned:
            check(any(reason in err for reason in ("Input/output error", "No space left on device")),
                  f"{label}: the reason is not given: {err.strip()}")
        check(not os.path.exists(produced), f"{label}: failed but left {produced}")
    check(not leftovers(folder, name), f"{label}: left {leftovers(folder, name)}")


def createcases(vorn, folder, stemfiles):
    for kind, stem in stemfiles.items():
        ref = os.path.join(folder, "ref-" + kind.replace(" ", "-"))
        os.mkdir(ref)
        subprocess.run([vorn, "create", "--dir", ref, "x", stem], check=True, capture_output=True)
        reference = os.path.join(ref, "x.2.vorn")
        out = os.path.join(folder, "out-" + kind.replace(" ", "-"))
        os.mkdir(out)
        produced = os.path.join(out, "x.2.vorn")
        argv = [vorn, "create", "--dir", out, "x", stem]
        partial = os.path.join(out, ".x.2.vorn.{pid}-0.part")

        def run(label, paths, expressions, reasoned=True):
            status, o, e = faultrun(argv, paths, expressions)
            outcome(f"create from {kind}, {label}", status, o, e, produced, reference, out, "x.2.vorn", reasoned)
            if os.path.exists(produced):
                os.remove(produced)

        reads = calls(argv, [stem], ["read", "pread64"])
        os.remove(produced)
        middle = picks(reads)[1]
        for when in picks(reads):
            # libsndfile's header reads give reasons of their own; the unsized
            # FLAC's middle read is in the count of its frames, which is ours.
            reasoned = kind == "wav" or (kind == "unsized flac" and when == middle)
            run(f"read {when} fails", [stem], ["trace=read,pread64", f"inject=read,pread64:error=EIO:when={when}"],
                reasoned)

        run("every read interrupted once", [stem], ["trace=read,pread64", "inject=read,pread64:error=EINTR:when=1+2"])
        check(os.path.exists(reference), "no reference")
        writes = calls(argv, [partial], ["write"])
        os.remove(produced)
        for when in picks(writes):
            run(f"write {when} fails", [partial], ["trace=write", f"inject=write:error=ENOSPC:when={when}"])
        run("every write interrupted once", [partial], ["trace=write", "inject=write:error=EINTR:when=1+2"])
        run("the close fails", [partial], ["trace=close", "inject=close:error=EIO"])
        if kind == "wav":
            interruptstalled("create, Ctrl+C", argv, stem, picks(reads)[-1], out, "x.2.vorn")


def exportcases(vorn, folder, song):
    for fmt in FORMATS:
        reference = os.path.join(folder, "ref." + fmt)
        subprocess.run([vorn, "export", song, reference], check=True, capture_output=True)
        name = "out." + fmt
        produced = os.path.join(folder, name)
        argv = [vorn, "export", song, produced]
        partial = os.path.join(folder, "." + name + ".{pid}-0.part")
        # FLAC's metadata is rewritten through a copy of its own.
        partials = [partial, partial + ".metadata_edit"]

        def run(label, paths, expressions, reasoned=True):
            status, o, e = faultrun(argv, paths, expressions)
            outcome(f"export to {fmt}, {label}", status, o, e, produced, reference, folder, name, reasoned)
            if os.path.exists(produced):
                os.remove(produced)

        reads = calls(argv, [song], ["read", "pread64"])
        os.remove(produced)
        for when in picks(reads):
            run(f"read {when} fails", [song], ["trace=read,pread64", f"inject=read,pread64:error=EIO:when={when}"])

        run("every read interrupted once", [song], ["trace=read,pread64", "inject=read,pread64:error=EINTR:when=1+2"])
        writes = calls(argv, [partial], ["write"])  # the file itself; its last writes finish its header
        os.remove(produced)
        for when in picks(writes):
            run(f"write {when} fails", partials, ["trace=write", f"inject=write:error=ENOSPC:when={when}"],
                reasoned=False)
        if fmt in ("wav", "flac"):
            interruptstalled(f"export to {fmt}, Ctrl+C", argv, song, picks(reads)[-1], folder, name)


def interruptstalled(label, argv, source, when, folder, name):
    """Ctrl+C while a read of source does not return (strace holds it for a
    minute): the command removes its partial file and ends from its signal
    thread, without waiting for the read."""
    run = Traced(argv, [source], ["trace=read,pread64", f"inject=read,pread64:delay_enter=60000000:when={when}"])
    check(waitfor(lambda: leftovers(folder, name)), f"{label}: no partial file before the stalled read")
    os.kill(run.pid, signal.SIGINT)
    said = waitfor(lambda: "interrupted; nothing was written" in run.err())
    check(said, f"{label}: Ctrl+C during a stalled read was not taken: {run.err().strip()}")
    check(said and not leftovers(folder, name), f"{label}: left {leftovers(folder, name)}")
    run.tracer.terminate()  # lets the held read go
    status, _, _ = run.finish()
    check(status == 130, f"{label}: status {status} after Ctrl+C")
    check(not os.path.exists(os.path.join(folder, name)), f"{label}: left {name}")


def infocases(vorn, song):
    clean = subprocess.run([vorn, "info", song], capture_output=True, text=True)
    status, out, err = faultrun([vorn, "info", song], [song], ["trace=read", "inject=read:error=EIO:when=1"])
    check(status == 1 and "Input/output error" in err, f"info, the read fails: status {status}, {err.strip()}")
    # Nothing was read, so nothing can be said of the file's type.
    check("No b'vorn'" not in out + err, f"info, the first read fails: a file type was judged: {out}{err}")
    status, out, err = faultrun([vorn, "info", "--json", song], [song], ["trace=read", "inject=read:error=EIO:when=1"])
    fields = json.loads(out) if out.strip() else {}
    check(status == 1 and "magic_ok" in fields and fields["magic_ok"] is None,
          f"info --json, the first read fails: status {status}, {out.strip()}")
    status, out, err = faultrun([vorn, "info", song], [song], ["trace=read", "inject=read:error=EINTR:when=1+2"])
    check(status == 0 and out == clean.stdout, f"info, the read interrupted: status {status}, {out}{err}")


def playcases(vorn, song):
    for player in PLAYERS:
        argv = [vorn, "play"] + player + [song]
        reads = calls(argv, [song], ["read", "pread64"])
        last = [i + 1 for i, n in enumerate(reads) if n > 0][-1]
        status, out, err = faultrun(argv, [song], ["trace=read,pread64", f"inject=read,pread64:error=EIO:when={last}"])
        label = "play " + " ".join(player)
        check(status == 1, f"{label}, the last read fails: status {status} (taken for the end of the song?)")
        check("Input/output error" in err, f"{label}, the last read fails: the reason is not given: {err.strip()}")


SYNCS = ("fsync", "fdatasync")
RENAMES = ("rename", "renameat", "renameat2")


def synclog(argv):
    """The syncs and renames of a run without faults, in order: (call, arguments, result)."""
    with tempfile.NamedTemporaryFile(mode="r") as log:
        status, _, err = faultrun(argv, [], ["trace=" + ",".join(SYNCS + RENAMES)], log.name)
        check(status == 0, f"{argv} failed: {err.strip()}")
        found = []
        for line in log:
            match = re.match(r"\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)", line)
            if match and match.group(1) in SYNCS + RENAMES:
                found.append((match.group(1), match.group(2), int(match.group(3))))
        return found


def synccases(vorn, folder, stemfiles, song):
    """A file that replaces another is on the disk before it takes the name
    (the partial file synced, then the rename, then the folder synced), so a
    power cut cannot leave the name empty; a new name costs no sync at all. A
    sync that fails leaves the old file as it was."""
    out = os.path.join(folder, "sync")
    os.mkdir(out)
    runs = [("create", "x.2.vorn", [vorn, "create", "--dir", out, "x", stemfiles["wav"]])]
    for fmt in ("wav", "flac"):
        runs.append((f"export to {fmt}", "x." + fmt, [vorn, "export", song, os.path.join(out, "x." + fmt)]))
    for label, name, argv in runs:
        produced = os.path.join(out, name)
        target = f'"{produced}"'
        for replacing in (False, True):
            what = f"{label}, {'replacing a file' if replacing else 'a new file'}"
            if os.path.exists(produced):
                os.remove(produced)
            if replacing:
                with open(produced, "wb") as older:
                    older.write(b"older file")
            log = synclog(argv)
            renamed = [i for i, (call, args, result) in enumerate(log)
                       if call in RENAMES and result == 0 and re.search(re.escape(target) + "(,|$)", args)]
            check(len(renamed) == 1, f"{what}: not renamed once into place: {log}")
            if len(renamed) != 1:
                continue
            synced = [i for i, (call, args, result) in enumerate(log)
                      if call in SYNCS and result == 0 and ".part>" in args]
            folders = [i for i, (call, args, result) in enumerate(log)
                       if call in SYNCS and re.fullmatch(r"\d+<" + re.escape(os.path.realpath(out)) + ">", args)]
            if replacing:
                check(any(i < renamed[0] for i in synced), f"{what}: not synced before the rename: {log}")
                check(any(i > renamed[0] for i in folders), f"{what}: the folder not synced after the rename: {log}")
            else:
                check(not synced and not folders, f"{what}: synced, which a new file need not be: {log}")
        # A sync that fails: the older file stays, and no partial file.
        with open(produced, "wb") as older:
            older.write(b"older file")
        status, _, err = faultrun(argv, [], ["trace=fdatasync", "inject=fdatasync:error=EIO"])
        check(status == 1 and "Input/output error" in err, f"{label}, the sync fails: status {status}, {err.strip()}")
        with open(produced, "rb") as kept:
            check(kept.read() == b"older file", f"{label}, the sync fails: the older file was replaced")
        check(not leftovers(out, name), f"{label}, the sync fails: left {leftovers(out, name)}")


def main():
    vorn, part = os.path.abspath(sys.argv[1]), sys.argv[2]
    if subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"], capture_output=True).returncode != 0:
        print("strace cannot trace here")
        return 77
    with tempfile.TemporaryDirectory(prefix="tovrin-iofaults-") as folder:
        stemfiles = stems(folder)
        subprocess.run([vorn, "create", "--dir", folder, "--track", "T", "song", stemfiles["wav"], stemfiles["wav"]],
                       check=True, capture_output=True)
        song = os.path.join(folder, "song.4.vorn")
        if part == "play":
            playcases(vorn, song)
        elif part == "sync":
            synccases(vorn, folder, stemfiles, song)
        else:
            infocases(vorn, song)
            createcases(vorn, folder, stemfiles)
            exportcases(vorn, folder, song)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
