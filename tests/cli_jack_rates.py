#!/usr/bin/env python3
"""A 44.1 kHz song on a 48 kHz JACK server, through PortAudio's JACK device:
both players of the primary back end convert it, say so once, and play it to
its end in its own time, at its own pitch and level (recorded from the
player's first output by a JACK recorder); a start part-way counts the file's
seconds. A 48 kHz song plays unconverted.

Runs a private JACK server on the dummy driver, under a server name of its
own; ends with 77 (skipped) only when jackd cannot run here.

usage: cli_jack_rates.py VORN_TOOL
"""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
SECONDS = 3
TONE = 1000.0
LEVEL = 0.5
LINE = "Resampling from 44100 Hz to 48000 Hz: the device does not take the file's rate."


def sine_wav(path, rate, width, channels=2):
    full = (1 << (8 * width - 1)) - 1
    frames = bytearray()
    for f in range(SECONDS * rate):
        value = round(LEVEL * full * math.sin(2 * math.pi * TONE * f / rate))
        frames += value.to_bytes(width, "little", signed=True) * channels
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(width)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def ports(env):
    return subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout.split("\n")


def heard(path):
    """The pitch (Hz) and peak level (of full scale) of what the recorder took
    in, from the first loud sample to the last, less 0.1 s at either end."""
    with wave.open(path) as rec:
        rate = rec.getframerate()
        samples = array.array("h", rec.readframes(rec.getnframes()))
    loud = [i for i, v in enumerate(samples) if abs(v) > 1000]
    if not loud or loud[-1] - loud[0] < rate:
        return None, 0.0
    middle = samples[loud[0] + rate // 10:loud[-1] - rate // 10]
    rises = [i for i in range(1, len(middle)) if middle[i - 1] < 0 <= middle[i]]
    return (len(rises) - 1) * rate / (rises[-1] - rises[0]), max(abs(v) for v in middle) / 32767


def main():
    vorn = sys.argv[1]
    if not shutil.which("jackd") or not shutil.which("jack_rec"):
        print("jackd or jack_rec is not installed")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory(prefix="tovrin-jack-") as folder:
        env = dict(os.environ, JACK_DEFAULT_SERVER=f"tovrin-rates-{os.getpid()}")
        log = open(os.path.join(folder, "jackd.log"), "w")
        jackd = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-P", "6"], env=env,
                                 stdout=log, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + 10
            while "system:playback_1" not in ports(env):
                if jackd.poll() is not None or time.monotonic() > deadline:
                    log.close()
                    print("jackd cannot run here:\n" + open(log.name).read())
                    return SKIP
                time.sleep(0.1)

            songs = {}
            for name, rate, width, stems in [("cd", 44100, 2, 1), ("six", 44100, 3, 3), ("studio", 48000, 2, 1)]:
                stem = os.path.join(folder, name + ".wav")
                sine_wav(stem, rate, width)
                subprocess.run([vorn, "create", "--dir", folder, name] + [stem] * stems, check=True,
                               capture_output=True, env=env)
                songs[name] = os.path.join(folder, f"{name}.{2 * stems}.vorn")

            listing = subprocess.run([vorn, "devices"], env=env, capture_output=True, text=True, check=True).stdout
            device = [line.split("\t")[0] for line in listing.splitlines() if line.split("\t")[2:3] == ["system"]]
            if not device:
                print("PortAudio lists no JACK device:\n" + listing)
                return 1

            for song, extra, converted, lasts in [
                ("cd", [], True, SECONDS), ("cd", ["--prebuffer"], True, SECONDS),
                ("six", [], True, SECONDS), ("six", ["--prebuffer"], True, SECONDS),
                ("studio", [], False, SECONDS), ("studio", ["--prebuffer"], False, SECONDS),
                ("cd", ["--start", "2"], True, SECONDS - 2), ("cd", ["--prebuffer", "--start", "2"], True, SECONDS - 2),
            ]:
                case = f"{song} {' '.join(extra)}".strip()
                recording = os.path.join(folder, "heard.wav")
                recorder = subprocess.Popen(["jack_rec", "-f", recording, "-d", str(lasts + 3), "-b", "16",
                                             "system:capture_1"], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                while "jackrec:input1" not in ports(env) and recorder.poll() is None:
                    time.sleep(0.02)
                began = time.monotonic()
                play = subprocess.Popen([vorn, "play", "--device", device[0]] + extra + [songs[song]], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                while "tovrin:out_0" not in ports(env) and play.poll() is None:
                    time.sleep(0.02)
                subprocess.run(["jack_connect", "tovrin:out_0", "jackrec:input1"], env=env, capture_output=True)
                try:
                    out, err = play.communicate(timeout=lasts + 15)
                except subprocess.TimeoutExpired:
                    play.kill()
                    out, err = play.communicate()
                took = time.monotonic() - began
                recorder.wait(timeout=lasts + 10)
                lines = err.splitlines().count(LINE)  # a diagnostic: on standard error
                pitch, level = heard(recording) if lasts > 1 else (TONE, LEVEL)
                print(f"{case}: status {play.returncode}, {took:.2f} s, heard {pitch} Hz at {level:.3f}")
                if play.returncode != 0 or lines != (1 if converted else 0):
                    failures.append(f"{case}: status {play.returncode}, {lines} resampling lines\n{out}\n{err}")
                # The start (a sanitized build's is slow) and the play-out on top of the song.
                elif not lasts - 0.1 <= took <= lasts + 4:
                    failures.append(f"{case}: played {took:.2f} s of a {lasts} s song")
                elif pitch is None or abs(pitch - TONE) > 2 or abs(level - LEVEL) > 0.01:
                    failures.append(f"{case}: heard {pitch} Hz at {level:.3f} of full scale, "
                                    f"not {TONE} Hz at {LEVEL}")
        finally:
            jackd.terminate()
            jackd.wait(timeout=10)
            log.close()
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
