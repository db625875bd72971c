#!/usr/bin/env python3
"""Gaps in playback on a saturated CPU, heard at the sink.

    bench/bench_gaps.py [--runs N] [--seconds S] [--no-load] [--modes LIST] VORN

VORN is the built `vorn` program (build/vorn). Plays an S-second 2-channel
16-bit 48 kHz sine through `vorn play` on each back end (and, as the peer,
the same samples through `pacat` with its own defaults), N times each, while
`stress-ng --cpu 2` keeps every core busy. Each run records the sink's
monitor and counts the gaps: runs of near-silence of 1 ms or more between the
first and the last sound. Also counts the underflow lines the player printed
and any ALSA chatter on its standard error. Modes: stream (PortAudio),
soundcard (PulseAudio), prebuffer, prebuffer-soundcard, pacat.

Run it against the test server: eval "$(scripts/testaudio.sh start)".
Defaults: 10 runs of 30 s, modes stream,soundcard,pacat.
"""
import argparse
import array
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

RATE = 48000
CHANNELS = 2
SILENT = 0.01          # a 0.5 sine is below this for well under a sample per crossing
GAPFRAMES = RATE // 1000  # 1 ms


def makefiles(folder, seconds, vorn):
    """The sine as a WAV, a .vorn made from it by `vorn create`, and raw floats for pacat."""
    frames = int(seconds * RATE)
    wav = os.path.join(folder, "sine.wav")
    samples = array.array("h")
    step = 2 * math.pi * 440.0 / RATE
    for f in range(frames):
        v = int(0.5 * 32767 * math.sin(step * f))
        samples.append(v)
        samples.append(v)
    with wave.open(wav, "wb") as out:
        out.setnchannels(CHANNELS)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(samples.tobytes())
    subprocess.run([vorn, "create", "--dir", folder, "gaps", wav], check=True, stdout=subprocess.DEVNULL)
    raw = os.path.join(folder, "sine.s16")
    with open(raw, "wb") as out:
        out.write(samples.tobytes())
    return os.path.join(folder, "gaps.2.vorn"), raw


def gaps(recording):
    """(count, total ms, longest ms, sounding seconds) of the gaps in a float32 stereo recording."""
    data = array.array("f")
    with open(recording, "rb") as f:
        raw = f.read()
    data.frombytes(raw[: len(raw) // 8 * 8])
    left = data[0::2]
    first = next((i for i, v in enumerate(left) if abs(v) >= SILENT), None)
    if first is None:
        return None
    last = len(left) - 1
    while abs(left[last]) < SILENT:
        last -= 1
    count, total, longest, run, at = 0, 0, 0, 0, []
    for i, v in enumerate(left[first : last + 1]):
        if abs(v) < SILENT:
            run += 1
            continue
        if run >= GAPFRAMES:
            count += 1
            total += run
            longest = max(longest, run)
            at.append((i - run) / RATE)
        run = 0
    return count, 1000.0 * total / RATE, 1000.0 * longest / RATE, (last - first + 1) / RATE, at


def playonce(mode, vornfile, raw, vorn, sink, folder):
    recording = os.path.join(folder, "rec.f32")
    rec = subprocess.Popen(
        ["parec", "--device=" + sink + ".monitor", "--format=float32le", "--rate=%d" % RATE, "--channels=2",
         "--channel-map=front-left,front-right", "--raw", "--latency-msec=20", recording])
    time.sleep(0.5)
    if mode == "pacat":
        cmd = ["pacat", "--device=" + sink, "--format=s16le", "--rate=%d" % RATE, "--channels=2", raw]
    else:
        cmd = [vorn, "play"]
        if "soundcard" in mode:
            cmd.append("--soundcard")
        if "prebuffer" in mode:
            cmd.append("--prebuffer")
        cmd.append(vornfile)
    player = subprocess.run(cmd, capture_output=True, text=True)
    time.sleep(0.5)
    rec.terminate()
    rec.wait()
    underflows = player.stdout.count("Output underflow")
    chatter = sum(1 for line in player.stderr.splitlines() if "ALSA" in line or "underrun" in line)
    return gaps(recording), underflows, chatter, player.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("vorn")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--no-load", action="store_true", help="without stress-ng")
    parser.add_argument("--modes", default="stream,soundcard,pacat")
    args = parser.parse_args()
    sink = os.environ.get("TOVRIN_TEST_SINK")
    if not sink:
        sys.exit('bench_gaps: run it against the test server: eval "$(scripts/testaudio.sh start)"')
    for tool in ["parec", "pacat"] + ([] if args.no_load else ["stress-ng"]):
        if not shutil.which(tool):
            sys.exit("bench_gaps: %s is needed" % tool)
    modes = args.modes.split(",")
    folder = tempfile.mkdtemp(prefix="tovrin-bench-gaps-")
    stress = None
    try:
        vornfile, raw = makefiles(folder, args.seconds, os.path.abspath(args.vorn))
        if not args.no_load:
            stress = subprocess.Popen(["stress-ng", "--cpu", "2", "--quiet"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            time.sleep(1)
        results = {m: [] for m in modes}
        for r in range(args.runs):
            for mode in modes:  # interleaved, so every mode sees the same load
                g, under, chatter, status = playonce(mode, vornfile, raw, os.path.abspath(args.vorn), sink, folder)
                results[mode].append((g, under, chatter, status))
                if g is None:
                    print("run %d %-20s no sound recorded (exit %d)" % (r + 1, mode, status), flush=True)
                else:
                    where = "".join(" %.2f" % t for t in g[4][:5])
                    print("run %d %-20s %d gaps, %.0f ms in all, longest %.0f ms; %d underflow lines, %d ALSA lines; "
                          "%.1f s heard%s" % (r + 1, mode, g[0], g[1], g[2], under, chatter, g[3],
                                              "; gaps at (s)" + where if where else ""), flush=True)
        load = os.getloadavg()[0]
        print("load average at the end: %.2f (cores: %d)%s" % (load, os.cpu_count(), "" if stress else ", no stress-ng"))
        print("%-20s %6s %12s %10s %10s %10s" % ("mode", "runs", "runs w/ gap", "gaps", "gap ms", "underflow"))
        for mode in modes:
            rows = results[mode]
            heard = [x for x in rows if x[0] is not None]
            withgap = sum(1 for x in heard if x[0][0] > 0) + (len(rows) - len(heard))
            print("%-20s %6d %12d %10d %10.0f %10d" % (mode, len(rows), withgap, sum(x[0][0] for x in heard),
                                                     sum(x[0][1] for x in heard), sum(x[1] + x[2] for x in rows)))
    finally:
        if stress:
            stress.terminate()
            stress.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
