#!/usr/bin/env bash
# An idle window maps none of the sound or sound-file libraries: they are
# opened on first use (a Play, the Settings tab, a file to import), and the
# start-up device scan runs in a helper process. Nor does it map an image
# plugin: its pictures are PNG files, which Qt reads itself.
# Usage: idle_libraries.sh TOVRIN
set -uo pipefail
QT_QPA_PLATFORM=offscreen "$1" >/dev/null 2>&1 &
pid=$!
trap 'kill -9 $pid 2>/dev/null' EXIT
# Past the first paint and the device scan it starts.
sleep 3
if ! kill -0 $pid 2>/dev/null; then
  echo "tovrin did not stay up"
  exit 1
fi
found=$(grep -oE '/lib(portaudio|pulse|pulse-simple|sndfile|FLAC|asound|soxr)\.so[^ ]*' /proc/$pid/maps | sort -u)
if [ -n "$found" ]; then
  echo "an idle window maps: $found"
  exit 1
fi
plugins=$(grep -oE '/qt6/plugins/imageformats/[^ ]*' /proc/$pid/maps | sort -u)
if [ -n "$plugins" ]; then
  echo "an idle window maps image plugins: $plugins"
  exit 1
fi
echo "no sound library and no image plugin in an idle window"
