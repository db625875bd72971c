#!/usr/bin/env bash
# The private test audio server: a PulseAudio daemon of its own with one
# 8-channel null sink, for the tests that make sound and for trying tovrin
# without a sound card.
#
#   eval "$(scripts/testaudio.sh start)"   # starts it (once) and sets the environment
#   scripts/testaudio.sh stop              # stops it
#   scripts/testaudio.sh env               # prints the export lines of a running server
#
# start prints export lines for PULSE_SERVER, PULSE_CLIENTCONFIG and
# TOVRIN_TEST_SINK, also when the server fails to start (then with status 1),
# so that sound tests fail rather than skip. Clients (libpulse, and PortAudio through ALSA's pulse
# plugin, whose "pulse" and "default" devices follow PULSE_SERVER) then reach
# the private server and nothing else. The daemon runs with remixing off and
# float samples, so a stream opened with the sink's own channel positions lands
# on exactly those sink channels; record the sink's ".monitor" source to hear
# what arrived.
#
# The state lives in .testaudio/ at the top of the tree (git-ignored), or in
# TOVRIN_TESTAUDIO_DIR when that is set.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${TOVRIN_TESTAUDIO_DIR:-$root/.testaudio}
sink=tovrin_test
channelmap=front-left,front-right,rear-left,rear-right,front-center,lfe,side-left,side-right

home=$dir/home
run=$dir/run
# A unix socket path must stay under 108 bytes; a deep checkout keeps its
# runtime folder in /tmp under a name derived from the state folder.
if [ ${#run} -gt 80 ]; then
    run=${TMPDIR:-/tmp}/tovrin-testaudio-$(printf '%s' "$dir" | md5sum | cut -c1-12)
fi
socket=$run/pulse/native
pidfile=$dir/daemon.pid
log=$dir/daemon.log

printenv_lines() {
    echo "export PULSE_SERVER=unix:$socket"
    echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
    echo "export TOVRIN_TEST_SINK=$sink"
}

# The daemon answers on our socket.
alive() {
    [ -S "$socket" ] || return 1
    PULSE_SERVER=unix:$socket PULSE_CLIENTCONFIG=$dir/client.conf timeout 5 pactl info >/dev/null 2>&1
}

# Samples travel over the socket, not shared memory: with shared memory the
# daemon was seen to abort ("Cannot send block reference with non-registered
# memfd") when many short-lived test streams came and went.
writeconfig() {
    mkdir -p "$home/.config/pulse" "$run"
    chmod 700 "$run"
    cat >"$home/.config/pulse/daemon.conf" <<EOF
enable-remixing = no
remixing-produce-lfe = no
remixing-consume-lfe = no
flat-volumes = no
exit-idle-time = -1
default-sample-format = float32le
default-sample-rate = 48000
alternate-sample-rate = 48000
avoid-resampling = yes
enable-shm = no
EOF
    cat >"$dir/client.conf" <<EOF
autospawn = no
default-server = unix:$socket
enable-shm = no
EOF
    cat >"$dir/server.pa" <<EOF
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=$sink format=float32le rate=48000 channels=8 channel_map=$channelmap norewinds=1 sink_properties=device.description=tovrin_test_sink
set-default-sink $sink
set-default-source $sink.monitor
EOF
}

# The server could not be started. The export lines are printed all the same,
# so that the sound tests of an eval'ing caller fail instead of being skipped.
broken() {
    printenv_lines
    exit 1
}

start() {
    if alive; then
        printenv_lines
        return 0
    fi
    stop >/dev/null 2>&1 || true
    writeconfig
    # Root may run a user daemon; it only warns. HOME and XDG_RUNTIME_DIR keep
    # the daemon's files (and its config) inside $dir.
    HOME=$home XDG_RUNTIME_DIR=$run XDG_CONFIG_HOME=$home/.config \
        pulseaudio --daemonize=yes -n --file="$dir/server.pa" --exit-idle-time=-1 \
        --use-pid-file=yes --disallow-exit=no --log-target=file:"$log" >/dev/null 2>&1 || {
        echo "testaudio: pulseaudio did not start; see $log" >&2
        broken
    }
    for _ in $(seq 1 100); do
        if alive; then
            pid=$(cat "$run/pulse/pid" 2>/dev/null || true)
            [ -n "$pid" ] && echo "$pid" >"$pidfile"
            printenv_lines
            return 0
        fi
        sleep 0.1
    done
    echo "testaudio: pulseaudio started but does not answer on $socket; see $log" >&2
    broken
}

stop() {
    local pid=""
    [ -f "$pidfile" ] && pid=$(cat "$pidfile")
    [ -z "$pid" ] && pid=$(cat "$run/pulse/pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile" "$run/pulse/pid" "$socket"
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    env) alive && printenv_lines ;;
    *)
        echo "usage: $0 start|stop|env" >&2
        exit 2
        ;;
esac
