#!/usr/bin/env bash
# Installs what is missing, builds, starts the private test audio server, and
# runs every test: once in a normal build (and its routing tests again on stock
# PulseAudio and on PipeWire) and once with AddressSanitizer and
# UndefinedBehaviorSanitizer; then the playback and back-end tests with
# ThreadSanitizer, and the fuzz targets (clang, libFuzzer) over their corpus
# and for TOVRIN_FUZZ_SECONDS (60) each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
# For the sanitizer build; test discovery at build time runs the binaries too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# ThreadSanitizer waits a second at every exit for late reports by default; the
# tests that time how soon vorn ends after Ctrl+C would be timing that wait.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 atexit_sleep_ms=200"

eval "$(scripts/testaudio.sh start)"
trap 'scripts/testaudio.sh stop; scripts/testaudio.sh stop pulse; scripts/testaudio.sh stop pipewire' EXIT

status=0
scripts/build.sh build
(cd build && ctest --output-on-failure --timeout 300) || status=1

# The routing subset again on the servers a desktop runs, with their stock
# settings: PulseAudio with the distribution's daemon.conf (remixing on), and
# PipeWire with WirePlumber and its PulseAudio server.
for server in pulse pipewire; do
    (
        eval "$(scripts/testaudio.sh start "$server")"
        cd build && ctest -L routing --output-on-failure --timeout 600
    ) || status=1
    scripts/testaudio.sh stop "$server"
done

scripts/build.sh build-sanitize -DTOVRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-sanitize && ctest --output-on-failure --timeout 600) || status=1

# The threads of playback and the back ends, with ThreadSanitizer. Sound tests
# run slower here; they get more time, not fewer checks.
scripts/build.sh build-tsan -DTOVRIN_TSAN=ON -DTOVRIN_GUI=OFF
(cd build-tsan && ctest --output-on-failure --timeout 900) || status=1

# Fuzzing: the checked-in corpus as regression inputs, then a bounded run.
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DTOVRIN_FUZZ=ON \
    -DTOVRIN_FUZZ_SECONDS="${TOVRIN_FUZZ_SECONDS:-60}"
(cd build-fuzz && ctest --output-on-failure) || status=1

exit $status
