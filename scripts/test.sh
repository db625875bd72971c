#!/usr/bin/env bash
# Installs what is missing, builds, starts the private test audio server, and
# runs every test: once in a normal build and once with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
# For the sanitizer build; test discovery at build time runs the binaries too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

eval "$(scripts/testaudio.sh start)"
trap 'scripts/testaudio.sh stop' EXIT

status=0
scripts/build.sh build
(cd build && ctest --output-on-failure --timeout 300) || status=1

scripts/build.sh build-sanitize -DTOVRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-sanitize && ctest --output-on-failure --timeout 600) || status=1

exit $status
