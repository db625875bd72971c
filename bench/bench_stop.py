#!/usr/bin/env python3
"""Start to first sound, and Ctrl+C to silence, heard at the sink.

    bench/bench_stop.py [--runs N] [--modes LIST] VORN

VORN is the built `vorn` program. For each mode (stream, soundcard,
prebuffer, prebuffer-soundcard, and `pacat` as the peer), N times: starts the
player on a 10 s 2-channel 16-bit 48 kHz sine while the sink's monitor is
recorded, sends SIGINT (Ctrl+C) 3 s after the first sound, and reads from the
recording when the first sound came (after the start) and when the last sound
was (after the signal). Prints medians and the start ratio against pacat.
Times carry the recorder's own latency (about 20 ms), the same for all modes.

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


def run(mode, vornfile, raw, vorn, sink, folder):
    recording = os.path.join(folder, "stop.f32")
    rec = subprocess.Popen(
        ["parec", "--device=" + sink + ".monitor", "--format=float32le", "--rate=%d" % RATE, "--channels=2",
         "--channel-map=front-left,front-right", "--raw", "--latency-msec=10", recording])
    time.sleep(0.7)
    recstart = None
    # The recording's time zero: when its first bytes arrived.
    size0 = os.path.getsize(recording) if os.path.exists(recording) else 0
    if mode == "pacat":
        cmd = ["pacat", "--device=" + sink, "--format=s16le", "--rate=%d" % RATE, "--channels=2", raw]
    else:
        cmd = [vorn, "play"] + (["--soundcard"] if "soundcard" in mode else []) + \
              (["--prebuffer"] if "prebuffer" in mode else []) + [vornfile]
    began = time.monotonic()
    recstart = began - size0 / (8.0 * RATE)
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
    parser.add_argument("--modes", default="stream,soundcard,prebuffer,prebuffer-soundcard,pacat")
    args = parser.parse_args()
    sink = os.environ.get("TOVRIN_TEST_SINK")
    if not sink:
        sys.exit('bench_stop: run it against the test server: eval "$(scripts/testaudio.sh start)"')
    folder = tempfile.mkdtemp(prefix="tovrin-bench-stop-")
    try:
        vornfile, raw = bench_gaps.makefiles(folder, 10.0, os.path.abspath(args.vorn))
        modes = args.modes.split(",")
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
        peer = statistics.median(x[0] for x in results["pacat"]) if results.get("pacat") else None
        for mode in modes:
            if not results[mode]:
                continue
            start = statistics.median(x[0] for x in results[mode])
            stop = statistics.median(x[1] for x in results[mode])
            ratio = " (%.1fx pacat)" % (start / peer) if peer and mode != "pacat" else ""
            print("%-20s start to sound %4.0f ms%s; Ctrl+C to silence %4.0f ms (target at most 150)" %
                  (mode, 1000 * start, ratio, 1000 * stop))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
