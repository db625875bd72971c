#!/usr/bin/env bash
# A sound library that is not installed is named on standard error: by vorn
# (its one error line, status 1) and by the window (which goes on). PortAudio
# is hidden in a mount namespace of our own (an empty file bound over it);
# skipped where no such namespace may be made.
# Usage: missing_library.sh VORN [TOVRIN]
set -uo pipefail
vorn=$1
tovrin=${2:-}
library=$(ldconfig -p | awk '/libportaudio\.so\.2 .*x86-64/ { print $NF; exit }')
[ -n "$library" ] || { echo "no libportaudio.so.2 to hide"; exit 77; }
library=$(readlink -f "$library")
hidden() { unshare -rm sh -c 'mount --bind /dev/null "$0" && exec "$@"' "$library" "$@"; }
hidden true 2>/dev/null || { echo "no mount namespace here"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A 2-channel, 16-bit, 48000 Hz header and one frame.
printf 'vorn''pcmb''\0\0\0\062''\0\0\002''\0\020''\0\0\273\200''\0\0\0\0\0\0\0\0\0\004''\0\0\0\0\0\0\0\0\0\0''tags''\0''leaf''\0\1\0\1' >"$dir/x.vorn"
status=0
# -q: the error is the one line.
for args in "devices" "play -q $dir/x.vorn" "test-speakers -q"; do
  # shellcheck disable=SC2086
  err=$(hidden "$vorn" $args 2>&1 >/dev/null)
  code=$?
  if [ $code -ne 1 ] || [ "$(printf '%s\n' "$err" | grep -c .)" -ne 1 ] ||
     ! printf '%s' "$err" | grep -q "^vorn [a-z-]*: cannot load libportaudio.so.2"; then
    echo "FAIL: vorn $args: status $code, standard error: $err"
    status=1
  fi
done
if [ -n "$tovrin" ]; then
  err=$(QT_QPA_PLATFORM=offscreen hidden timeout 5 "$tovrin" 2>&1 >/dev/null)
  if ! printf '%s' "$err" | grep -q "^tovrin: cannot load libportaudio.so.2"; then
    echo "FAIL: the window did not name the missing library on standard error: $err"
    status=1
  fi
fi
[ $status -eq 0 ] && echo "a missing PortAudio is named on standard error"
exit $status
