#!/usr/bin/env python3
"""What the sound server's mixer shows of our streams, as pactl lists them
while they play on the test server: the application's name and icon on
every stream, the role "music" for songs and "test" for the speaker tests,
and a song's stream named after the song on the PulseAudio back end
(PortAudio's streams reach the server through ALSA's plugin, which names
them itself).

usage: cli_stream_names.py VORN
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from xserver import verdict

VORN = sys.argv[1]
failures = []


def inputs():
    """The properties of every playback stream on the server, one dict each."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    streams = []
    for block in out.split("Sink Input #")[1:]:
        streams.append(dict(re.findall(r'^\s+([\w.]+) = "(.*)"$', block, re.M)))
    return streams


def whileplaying(args, expected, what):
    player = subprocess.Popen([VORN] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = []
        end = time.monotonic() + 5
        while not found and time.monotonic() < end:
            time.sleep(0.2)
            found = [s for s in inputs() if s.get("application.process.id") == str(player.pid)]
        if not found:
            failures.append(what + ": no stream seen")
            return
        for key, value in expected.items():
            if found[0].get(key) != value:
                failures.append("%s: %s is %r, not %r" % (what, key, found[0].get(key), value))
    finally:
        player.terminate()
        player.wait()


def main():
    if not shutil.which("pactl") or not shutil.which("sox"):
        print("skipped: no pactl or sox")
        return 77
    if not os.environ.get("PULSE_SERVER"):
        sys.exit("the test sound server's environment is not set (scripts/testaudio.sh start)")
    folder = tempfile.mkdtemp(prefix="tovrin-names-")
    try:
        wav = os.path.join(folder, "a.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "10", "sine", "440", "vol",
                        "0.2"], check=True)
        subprocess.run([VORN, "create", "--dir", folder, "--track", "Tide Line", "song", wav], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        song = os.path.join(folder, "song.2.vorn")
        ours = {"application.name": "tovrin", "application.icon_name": "tovrin"}
        whileplaying(["play", "--soundcard", song], dict(ours, **{"media.role": "music", "media.name": "Tide Line"}),
                     "vorn play --soundcard")
        whileplaying(["play", "--soundcard", "--prebuffer", song],
                     dict(ours, **{"media.role": "music", "media.name": "Tide Line"}), "vorn play --soundcard --prebuffer")
        whileplaying(["play", song], dict(ours, **{"media.role": "music"}), "vorn play")
        whileplaying(["test-speakers", "--soundcard"], dict(ours, **{"media.role": "test"}),
                     "vorn test-speakers --soundcard")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
