#!/usr/bin/env bash
# Installs what is missing, builds, starts the private test audio server, and
# runs every test: once in a normal build (its routing tests again on stock
# PulseAudio and on PipeWire) and once with AddressSanitizer and
# UndefinedBehaviorSanitizer; then the playback and back-end tests with
# ThreadSanitizer, and the fuzz targets (clang, libFuzzer) over their corpus
# and for TOVRIN_FUZZ_SECONDS (60) each.
#
# Tests that need no sound server run side by side (ctest -j); the sound tests
# run one after the other, and mostly wait for the server: meanwhile the
# sanitizer, ThreadSanitizer and fuzz builds go on behind them, at the lowest
# priority, so that they take only what the tests leave of the processor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
# For the sanitizer builds (ctest lists the tests by running their programs too).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# ThreadSanitizer waits a second at every exit for late reports by default; the
# tests that time how soon vorn ends after Ctrl+C would be timing that wait.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 atexit_sleep_ms=200"

eval "$(scripts/testaudio.sh start)"
logs=$(mktemp -d)
behind=""
cleanup() {
    [ -n "$behind" ] && kill -- "-$behind" 2>/dev/null
    scripts/testaudio.sh stop
    scripts/testaudio.sh stop pulse
    scripts/testaudio.sh stop pipewire
    rm -rf "$logs"
}
trap cleanup EXIT

jobs=$(nproc)
status=0
# A build's tests: those without sound side by side, then the sound tests (the
# ones on the shared test server hold its lock, so they take turns; those with
# a server of their own run beside them). A third argument names labels to leave out.
runtests() {
    local dir=$1 timeout=$2 without=${3:-}
    local run=(ctest --output-on-failure --timeout "$timeout" -j "$jobs")
    (cd "$dir" && "${run[@]}" -LE "sound${without:+|$without}") || status=1
    (cd "$dir" && "${run[@]}" -L sound ${without:+-LE "$without"}) || status=1
}

# The later builds, one after the other, below every test in priority.
if chrt --idle 0 true 2>/dev/null; then
    idle=(chrt --idle 0)
else
    idle=(nice -n 19)
fi
buildbehind() {
    local dir=$1
    shift
    if "${idle[@]}" "$@" >"$logs/$dir.log" 2>&1; then
        echo 0 >"$logs/$dir.done"
    else
        echo 1 >"$logs/$dir.done"
    fi
}
# Waits for a build of buildbehind, shows its output, and stops the run when it failed.
waitbuild() {
    local dir=$1
    while [ ! -e "$logs/$dir.done" ]; do sleep 1; done
    cat "$logs/$dir.log"
    if [ "$(cat "$logs/$dir.done")" != 0 ]; then
        echo "test.sh: the build in $dir failed" >&2
        exit 1
    fi
}

scripts/build.sh build
set -m  # the builds behind get a process group of their own, to end them all
(
    buildbehind build-sanitize scripts/build.sh build-sanitize -DTOVRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    # The threads of playback and the back ends.
    buildbehind build-tsan scripts/build.sh build-tsan -DTOVRIN_TSAN=ON -DTOVRIN_GUI=OFF
    buildbehind build-fuzz env CC=clang CXX=clang++ scripts/build.sh build-fuzz -DTOVRIN_FUZZ=ON \
        -DTOVRIN_FUZZ_SECONDS="${TOVRIN_FUZZ_SECONDS:-60}"
) &
behind=$!
set +m

runtests build 300

# The routing subset again on the servers a desktop runs, with their stock
# settings: PulseAudio with the distribution's daemon.conf (remixing on), and
# PipeWire with WirePlumber and its PulseAudio server.
for server in pulse pipewire; do
    (
        eval "$(scripts/testaudio.sh start "$server")"
        # A server that misses periods under load (PipeWire on a busy machine)
        # gets a second and third go; where the sound went is checked each time.
        cd build && ctest -L routing --output-on-failure --timeout 600 --repeat until-pass:3
    ) || status=1
    scripts/testaudio.sh stop "$server"
done

# The tests that only read files (the layer check, the README, the desktop
# files) have nothing to gain from the sanitizers.
waitbuild build-sanitize
runtests build-sanitize 600 script

# Sound tests run slower with ThreadSanitizer; they get more time, not fewer checks.
waitbuild build-tsan
runtests build-tsan 900 script

# Fuzzing: the checked-in corpus as regression inputs, then a bounded run of
# each target, all at once.
waitbuild build-fuzz
behind=""
(cd build-fuzz && ctest --output-on-failure -j 6) || status=1

exit $status
