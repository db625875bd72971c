#!/usr/bin/env python3
"""Start to first sound, and Ctrl+C to silence, heard at the sink.

    bench/bench_stop.py [--runs N] [--modes LIST] VORN

VORN is the built `vorn` program. For each mode (stream, soundcard,
prebuffer, prebuffer-soundcard), N times, the player and then its bare peer
on the same back end: starts it on a 10 s 2-channel 16-bit 48 kHz sine while
the sink's monitor is recorded, sends SIGINT (Ctrl+C) 3 s after the first
sound, and reads from the recording when the first sound came (after the
start) and when the last sound was (after the signal). The peers are built
next to VORN (cmake --build build --target bench_barepa bench_barepulse):
bench_barepa, a bare PortAudio program opening the player's stream shape
(stream: 128-frame periods; prebuffer: the whole file decoded first, then
PortAudio's own period), and bench_barepulse, a bare libpulse program with the
buffer attributes of the PulseAudio players (soundcard: two 8192-frame
blocks; prebuffer-soundcard: the whole file first, half a second). `pacat`
with its defaults runs as a further reference, and `paplay` as the
pre-buffer player's own peer on the PulseAudio back end (the same samples,
sink and channel positions, and its half-second target buffer). Prints medians, the difference
to the peer and the ratio. Times carry the recorder's own delivery latency
(a few ms) on both sides: the difference is free of it, the ratio is not.

Run it against the test server: eval "$(scripts/testaudio.sh start)".
"""
import argparse
import array
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_gaps  # noqa: E402  (the sine files)

RATE = bench_gaps.RATE
SILENT = bench_gaps.SILENT


def command(mode, vornfile, raw, vorn, sink):
    """The command line of a mode, or of its bare peer ("bare-<mode>")."""
    if mode == "pacat":
        return ["pacat", "--device=" + sink, "--format=s16le", "--rate=%d" % RATE, "--channels=2", raw]
    if mode == "paplay":
        # The pre-buffer player's peer on the alternative back end: the same
        # samples, sink, channel positions and target buffer (half a second).
        return ["paplay", "--device=" + sink, "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=2",
                "--channel-map=front-left,front-right", "--latency-msec=500", raw]
    if mode.startswith("bare-"):
        ours = mode[len("bare-"):]
        peer = os.path.join(os.path.dirname(vorn), "bench",
                            "bench_barepulse" if "soundcard" in ours else "bench_barepa")
        head = os.path.getsize(vornfile) - os.path.getsize(raw)
        return [peer, "oneshot" if "prebuffer" in ours else "stream", vornfile, str(head), "2", str(RATE)]
    return [vorn, "play"] + (["--soundcard"] if "soundcard" in mode else []) + \
        (["--prebuffer"] if "prebuffer" in mode else []) + [vornfile]


def run(mode, vornfile, raw, vorn, sink, folder):
    recording = os.path.join(folder, "stop.f32")
    if os.path.exists(recording):
        os.remove(recording)  # the last run's would spoil the time zero below
    rec = subprocess.Popen(
        ["parec", "--device=" + sink + ".monitor", "--format=float32le", "--rate=%d" % RATE, "--channels=2",
         "--channel-map=front-left,front-right", "--raw", "--latency-msec=2", recording])
    # The recording's time zero, the moment its first frame was taken: at
    # any moment t the frames in the file were all taken by t, so zero is at
    # most t less their length. The least such bound over many looks, each
    # just after a piece arrived, is within a millisecond or two of it (the
    # recorder's delivery latency stays in, the same for every mode).
    recstart = None
    settle = time.monotonic() + 0.7
    while time.monotonic() < settle:
        now = time.monotonic()
        size = os.path.getsize(recording) if os.path.exists(recording) else 0
        if size > 0:
            bound = now - size / (8.0 * RATE)
            recstart = bound if recstart is None else min(recstart, bound)
        time.sleep(0.001)
    cmd = command(mode, vornfile, raw, vorn, sink)
    began = time.monotonic()
    if recstart is None:
        recstart = began
    player = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Wait for the first sound to reach the recording.
    first = None
    data = array.array("f")
    while time.monotonic() - began < 10 and first is None:
        time.sleep(0.02)
        with open(recording, "rb") as f:
            raw_bytes = f.read()
        data = array.array("f")
        data.frombytes(raw_bytes[: len(raw_bytes) // 8 * 8])
        left = data[0::2]
        first = next((i for i, v in enumerate(left) if abs(v) >= SILENT), None)
    if first is None:
        player.kill()
        rec.terminate()
        rec.wait()
        return None
    time.sleep(max(0.0, began + first / RATE - (began - recstart) + 3.0 - time.monotonic()))
    signalled = time.monotonic()
    player.send_signal(signal.SIGINT)
    time.sleep(2.5)
    player.kill()
    player.wait()
    rec.terminate()
    rec.wait()
    with open(recording, "rb") as f:
        raw_bytes = f.read()
    data = array.array("f")
    data.frombytes(raw_bytes[: len(raw_bytes) // 8 * 8])
    left = data[0::2]
    last = len(left) - 1
    while last > 0 and abs(left[last]) < SILENT:
        last -= 1
    start = recstart + first / RATE - began
    stop = recstart + last / RATE - signalled
    return start, stop


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("vorn")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--modes", default="stream,soundcard,prebuffer,prebuffer-soundcard")
    parser.add_argument("--no-pacat", action="store_true", help="leave out the pacat reference")
    args = parser.parse_args()
    sink = os.environ.get("TOVRIN_TEST_SINK")
    if not sink:
        sys.exit('bench_stop: run it against the test server: eval "$(scripts/testaudio.sh start)"')
    folder = tempfile.mkdtemp(prefix="tovrin-bench-stop-")
    try:
        vornfile, raw = bench_gaps.makefiles(folder, 10.0, os.path.abspath(args.vorn))
        ours = args.modes.split(",")
        for peer in set(command("bare-" + m, vornfile, raw, os.path.abspath(args.vorn), sink)[0] for m in ours):
            if not os.access(peer, os.X_OK):
                sys.exit("bench_stop: %s is missing (cmake --build build --target bench_barepa bench_barepulse)" % peer)
        # Each mode, then its peer, alternately in every round.
        modes = [m for mode in ours for m in (mode, "bare-" + mode)] + ([] if args.no_pacat else ["pacat"])
        if "prebuffer-soundcard" in ours:
            modes.insert(modes.index("bare-prebuffer-soundcard") + 1, "paplay")
        results = {m: [] for m in modes}
        for r in range(args.runs):
            for mode in modes:
                got = run(mode, vornfile, raw, os.path.abspath(args.vorn), sink, folder)
                if got:
                    results[mode].append(got)
                    print("run %d %-20s start to sound %4.0f ms, Ctrl+C to silence %4.0f ms" %
                          (r + 1, mode, 1000 * got[0], 1000 * got[1]), flush=True)
                else:
                    print("run %d %-20s no sound" % (r + 1, mode), flush=True)
        print("load average at the end: %.2f (cores: %d)" % (os.getloadavg()[0], os.cpu_count()))
        def median(mode, i):
            return statistics.median(x[i] for x in results[mode]) if results.get(mode) else None
        for mode in modes:
            if not results[mode]:
                continue
            print("%-25s start to sound %4.0f ms; Ctrl+C to silence %4.0f ms" %
                  (mode, 1000 * median(mode, 0), 1000 * median(mode, 1)))
        for mode in ours:
            start, peer = median(mode, 0), median("bare-" + mode, 0)
            if start is None or peer is None:
                continue
            print("%-20s start to sound %4.0f ms against %4.0f ms for its bare peer: %+4.0f ms, ratio %.2f "
                  "(target at most 1.20); Ctrl+C to silence %4.0f ms (target at most 150)" %
                  (mode, 1000 * start, 1000 * peer, 1000 * (start - peer), start / peer, 1000 * median(mode, 1)))
        start, peer = median("prebuffer-soundcard", 0), median("paplay", 0)
        if start is not None and peer is not None:
            print("%-20s start to sound %4.0f ms against %4.0f ms for paplay: %+4.0f ms, ratio %.2f "
                  "(target at most 1.20)" % ("prebuffer-soundcard", 1000 * start, 1000 * peer,
                                              1000 * (start - peer), start / peer))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
