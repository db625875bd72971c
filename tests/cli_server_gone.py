#!/usr/bin/env python3
"""vorn play and vorn test-speakers when the sound server goes away in the
middle of the sound: every player and both back ends' speaker tests end soon
after, with status 1 and a reason; none reports a song or test played out.

Runs a private test server of its own (scripts/testaudio.sh with
TOVRIN_TESTAUDIO_DIR), so that stopping it leaves the shared one alone.

usage: cli_server_gone.py VORN_TOOL TESTAUDIO_SCRIPT
"""
import os
import subprocess
import sys
import tempfile
import time
import wave

from privateserver import server

RUNS = [["play"], ["play", "--prebuffer"], ["play", "--soundcard"], ["play", "--prebuffer", "--soundcard"],
        ["test-speakers", "--six"], ["test-speakers", "--six", "--soundcard"]]


def main():
    vorn, script = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="tovrin-gone-") as folder:
        stems = os.path.join(folder, "song.wav")
        with wave.open(stems, "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(48000)
            out.writeframes(bytes(range(256)) * (20 * 48000 * 4 // 256))
        subprocess.run([vorn, "create", "--dir", folder, "song", stems], check=True, capture_output=True)
        song = os.path.join(folder, "song.2.vorn")

        env = dict(os.environ, TOVRIN_TESTAUDIO_DIR=os.path.join(folder, "audio"))
        for run in RUNS:
            args = run + [song] if run[0] == "play" else run
            env.update(server(script, env, "start"))
            play = subprocess.Popen([vorn] + args, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
            time.sleep(2.5)
            server(script, env, "stop")
            gone = time.monotonic()
            try:
                out, err = play.communicate(timeout=15)
            except subprocess.TimeoutExpired:
                play.kill()
                out, err = play.communicate()
                failures.append(f"{run}: still playing 15 s after the server went away")
                continue
            took = time.monotonic() - gone
            reason = [line for line in err.splitlines() if line.startswith(f"vorn {run[0]}: ")]
            if play.returncode != 1 or len(reason) != 1:
                failures.append(f"{run}: status {play.returncode} after {took:.1f} s, "
                                f"reasons {reason}\n{out}\n{err}")
            else:
                print(f"{run}: {reason[0]} ({took:.1f} s after the server went away)")
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
