#!/usr/bin/env python3
"""vorn play and vorn test-speakers when the sound server stalls (stopped with
SIGSTOP, as a server busy or swapped out for seconds looks to its clients):

- Ctrl+C while the server does not answer ends every player and both back
  ends' speaker tests, while the server is still stopped: Stop must not wait
  for an output that the server will not close.
- A song pre-buffered on PulseAudio, whose server stalled for four seconds in
  the middle, ends by itself once the server runs again, with status 0: its
  play-out waited for ever on a latency that the stall had frozen.

Runs a private test server of its own (scripts/testaudio.sh with
TOVRIN_TESTAUDIO_DIR), so that stopping it leaves the shared one alone.

usage: cli_server_stalled.py VORN_TOOL TESTAUDIO_SCRIPT
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import wave

from privateserver import server

INTERRUPTED = [["play"], ["play", "--prebuffer"], ["play", "--soundcard"], ["play", "--prebuffer", "--soundcard"],
               ["test-speakers", "--six"], ["test-speakers", "--six", "--soundcard"]]
RESUMED = [["play", "--prebuffer", "--soundcard"]]


def daemon(env):
    with open(os.path.join(env["TOVRIN_TESTAUDIO_DIR"], "daemon.pid")) as pidfile:
        return int(pidfile.read())


def song(vorn, folder, seconds):
    stems = os.path.join(folder, "song.wav")
    frames = bytes(range(256)) * (seconds * 48000 * 4 // 256)
    with wave.open(stems, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(48000)
        out.writeframes(frames)
    subprocess.run([vorn, "create", "--dir", folder, "song", stems], check=True, capture_output=True)
    return os.path.join(folder, "song.2.vorn")


def ended(play, seconds):
    try:
        return play.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def start(vorn, args, env):
    return subprocess.Popen([vorn] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def judge(failures, run, play, done, hung, after, fine):
    """done: what ended() gave. A run that did not end is killed."""
    if done is None:
        failures.append(f"{run}: {hung}")
        play.kill()
        play.communicate()
    elif play.returncode != 0:
        failures.append(f"{run}: status {play.returncode} {after}\n{done[0]}\n{done[1]}")
    else:
        print(f"{run}: {fine}")


def main():
    vorn, script = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="tovrin-stalled-") as folder:
        path = song(vorn, folder, 6)
        env = dict(os.environ, TOVRIN_TESTAUDIO_DIR=os.path.join(folder, "audio"))
        env.update(server(script, env, "start"))
        pid = daemon(env)
        try:
            for run in INTERRUPTED:
                args = run + [path] if run[0] == "play" else run
                play = start(vorn, args, env)
                time.sleep(1.5)
                os.kill(pid, signal.SIGSTOP)
                try:
                    time.sleep(0.5)
                    play.send_signal(signal.SIGINT)
                    done = ended(play, 15)
                finally:
                    os.kill(pid, signal.SIGCONT)
                judge(failures, run, play, done, "Ctrl+C did not end it while the server stalled", "after Ctrl+C",
                      "ended on Ctrl+C while the server stalled")

            for run in RESUMED:
                play = start(vorn, run + [path], env)
                time.sleep(1.5)
                os.kill(pid, signal.SIGSTOP)
                try:
                    time.sleep(4)
                finally:
                    os.kill(pid, signal.SIGCONT)
                # The song has 6 s; the server ran again after 5.5 s.
                done = ended(play, 30)
                judge(failures, run, play, done, "still playing 30 s after the server ran again", "after the stall",
                      "played out after the stall")
        finally:
            server(script, env, "stop")
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
