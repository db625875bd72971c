#!/usr/bin/env bash
# The private test audio servers: a sound server of its own with one 8-channel
# null sink, for the tests that make sound and for trying tovrin without a
# sound card.
#
#   eval "$(scripts/testaudio.sh start [KIND])"   # starts it (once) and sets the environment
#   scripts/testaudio.sh stop [KIND]              # stops it
#   scripts/testaudio.sh env [KIND]               # prints the export lines of a running server
#
# KIND (or TOVRIN_TESTAUDIO_SERVER when no KIND is given) is one of
#   nomix     PulseAudio with remixing off and float samples (the default): a
#             stream opened with the sink's own channel positions lands on
#             exactly those sink channels, sample for sample, whatever its flags;
#   pulse     PulseAudio as a desktop runs it: the distribution's own
#             daemon.conf (/etc/pulse/daemon.conf, remixing on);
#   pipewire  PipeWire with WirePlumber and its PulseAudio server
#             (pipewire-pulse), each with its stock configuration, on a private
#             D-Bus session bus; only WirePlumber's device monitors are off, so
#             that the machine's own sound cards stay out of it.
# Each kind runs in a folder of its own, and the kinds may run side by side.
# The sink's outputs are front-left, front-right, rear-left, rear-right,
# front-center, lfe, side-left and side-right, float samples at 48000 Hz.
#
# start prints export lines for PULSE_SERVER, PULSE_CLIENTCONFIG,
# TOVRIN_TEST_SINK and TOVRIN_TEST_SERVER (the kind), also when the server
# fails to start (then with status 1), so that sound tests fail rather than
# skip. Clients (libpulse, and PortAudio through ALSA's pulse plugin, whose
# "pulse" and "default" devices follow PULSE_SERVER) then reach the private
# server and nothing else; record the sink's ".monitor" source to hear what
# arrived.
#
# The state lives in .testaudio/ at the top of the tree (git-ignored), or in
# TOVRIN_TESTAUDIO_DIR when that is set; the kinds other than nomix in a
# folder of their name inside it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
command=${1:-}
kind=${2:-${TOVRIN_TESTAUDIO_SERVER:-nomix}}
case "$kind" in
    nomix | pulse | pipewire) ;;
    *)
        echo "testaudio: unknown server kind '$kind' (nomix, pulse or pipewire)" >&2
        exit 2
        ;;
esac
dir=${TOVRIN_TESTAUDIO_DIR:-$root/.testaudio}
[ "$kind" = nomix ] || dir=$dir/$kind
sink=tovrin_test
channelmap=front-left,front-right,rear-left,rear-right,front-center,lfe,side-left,side-right
nullsink="sink_name=$sink format=float32le rate=48000 channels=8 channel_map=$channelmap"
nullsink="$nullsink sink_properties=device.description=tovrin_test_sink"

home=$dir/home
run=$dir/run
# A unix socket path must stay under 108 bytes; a deep checkout keeps its
# runtime folder in /tmp under a name derived from the state folder.
if [ ${#run} -gt 80 ]; then
    run=${TMPDIR:-/tmp}/tovrin-testaudio-$(printf '%s' "$dir" | md5sum | cut -c1-12)
fi
socket=$run/pulse/native
pidfile=$dir/daemon.pid  # nomix, pulse: the daemon; pipewire: its processes, one per line
log=$dir/daemon.log

printenv_lines() {
    echo "export PULSE_SERVER=unix:$socket"
    echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
    echo "export TOVRIN_TEST_SINK=$sink"
    echo "export TOVRIN_TEST_SERVER=$kind"
}

pactl_here() {
    PULSE_SERVER=unix:$socket PULSE_CLIENTCONFIG=$dir/client.conf timeout 5 pactl "$@"
}

# The server answers on our socket, with the test sink as its default sink.
alive() {
    [ -S "$socket" ] || return 1
    pactl_here info 2>/dev/null | grep -qx "Default Sink: $sink"
}

# Samples travel over the socket, not shared memory: with shared memory the
# daemon was seen to abort ("Cannot send block reference with non-registered
# memfd") when many short-lived test streams came and went. That is the
# client's setting; the stock servers keep their own.
writeconfig() {
    mkdir -p "$home/.config/pulse" "$run"
    chmod 700 "$run"
    rm -f "$home/.config/pulse/daemon.conf"
    cat >"$dir/client.conf" <<EOF
autospawn = no
default-server = unix:$socket
enable-shm = no
EOF
    case "$kind" in
        nomix)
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
            ;;
        pulse) ;;  # no daemon.conf of ours: the daemon reads /etc/pulse/daemon.conf
        pipewire)
            mkdir -p "$home/.config/wireplumber/main.lua.d" "$home/.config/wireplumber/bluetooth.lua.d"
            cat >"$home/.config/wireplumber/main.lua.d/99-tovrin-test.lua" <<EOF
-- The test server plays into its null sink only: the machine's devices stay out.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
            cat >"$home/.config/wireplumber/bluetooth.lua.d/99-tovrin-test.lua" <<EOF
bluez_monitor.enabled = false
EOF
            return
            ;;
    esac
    cat >"$dir/server.pa" <<EOF
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink $nullsink norewinds=1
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

# Waits up to ten seconds for the server to answer with the test sink.
waitalive() {
    for _ in $(seq 1 100); do
        alive && return 0
        sleep 0.1
    done
    return 1
}

startpulse() {
    # Root may run a user daemon; it only warns. HOME and XDG_RUNTIME_DIR keep
    # the daemon's files (and its config) inside $dir. The idle exit is put
    # off on the command line: the stock daemon.conf would end it after 20 s.
    HOME=$home XDG_RUNTIME_DIR=$run XDG_CONFIG_HOME=$home/.config \
        pulseaudio --daemonize=yes -n --file="$dir/server.pa" --exit-idle-time=-1 \
        --use-pid-file=yes --disallow-exit=no --log-target=file:"$log" >/dev/null 2>&1 || {
        echo "testaudio: pulseaudio did not start; see $log" >&2
        broken
    }
    if waitalive; then
        pid=$(cat "$run/pulse/pid" 2>/dev/null || true)
        [ -n "$pid" ] && echo "$pid" >"$pidfile"
        printenv_lines
        return 0
    fi
    echo "testaudio: pulseaudio started but does not answer on $socket; see $log" >&2
    broken
}

# One of PipeWire's programs in the background, in the private environment;
# its process id goes into the pid file.
spawn() {
    env HOME="$home" XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$home/.config" \
        XDG_STATE_HOME="$home/.local/state" XDG_DATA_HOME="$home/.local/share" \
        PIPEWIRE_RUNTIME_DIR="$run" DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus" \
        DISPLAY= WAYLAND_DISPLAY= PULSE_SERVER= PIPEWIRE_REMOTE= \
        setsid "$@" >>"$log" 2>&1 </dev/null &
    echo $! >>"$pidfile"
}

startpipewire() {
    : >"$log"
    : >"$pidfile"
    dbus-daemon --session --fork --address="unix:path=$run/bus" --print-pid=1 >>"$pidfile" 2>>"$log" || {
        echo "testaudio: the private D-Bus session did not start; see $log" >&2
        broken
    }
    spawn pipewire
    for _ in $(seq 1 50); do
        [ -S "$run/pipewire-0" ] && break
        sleep 0.1
    done
    spawn wireplumber
    spawn pipewire-pulse
    for _ in $(seq 1 100); do
        [ -S "$socket" ] && pactl_here info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl_here load-module module-null-sink $nullsink >>"$log" 2>&1 || {
        echo "testaudio: PipeWire's PulseAudio server did not take the null sink; see $log" >&2
        broken
    }
    pactl_here set-default-sink "$sink" >>"$log" 2>&1 || true
    if waitalive; then
        printenv_lines
        return 0
    fi
    echo "testaudio: PipeWire started but does not answer on $socket with $sink as default; see $log" >&2
    broken
}

start() {
    if alive; then
        printenv_lines
        return 0
    fi
    stop >/dev/null 2>&1 || true
    writeconfig
    case "$kind" in
        pipewire) startpipewire ;;
        *) startpulse ;;
    esac
}

stopone() {
    local pid=$1
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}

stop() {
    local pids=""
    [ -f "$pidfile" ] && pids=$(cat "$pidfile")
    [ -z "$pids" ] && pids=$(cat "$run/pulse/pid" 2>/dev/null || true)
    # The last started first: pipewire-pulse and WirePlumber before PipeWire and the bus.
    for pid in $(printf '%s\n' $pids | tac); do
        stopone "$pid"
    done
    rm -f "$pidfile" "$run/pulse/pid" "$socket" "$run/bus" "$run/pipewire-0" "$run/pipewire-0.lock"
}

case "$command" in
    start) start ;;
    stop) stop ;;
    env) alive && printenv_lines ;;
    *)
        echo "usage: $0 start|stop|env [nomix|pulse|pipewire]" >&2
        exit 2
        ;;
esac
