#!/usr/bin/env bash
# The window goes on when nobody reads its console lines any more (tovrin |
# head -1, a log pipe that closed): a broken pipe fails the write, it does not
# end the process.
# Usage: console_unread.sh TOVRIN
set -uo pipefail
tovrin=$1
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$dir"' EXIT

# A 2-channel, 16-bit, 48000 Hz header with no data and no records: opening it
# writes a dozen lines.
printf 'vorn''pcmb''\0\0\0\062''\0\0\002''\0\020''\0\0\273\200''\0\0\0\0\0\0\0\0\0\0''\0\0\0\0\0\0\0\0\0\0''tags''\0''leaf' >"$dir/x.vorn"
mkfifo "$dir/out"
exec 3<>"$dir/out"  # a reader, so that the program's end opens at once
QT_QPA_PLATFORM=offscreen "$tovrin" "$dir/x.vorn" >"$dir/out" 2>/dev/null 3<&- &
pid=$!
for _ in $(seq 100); do
  [ "$(readlink "/proc/$pid/fd/1" 2>/dev/null)" = "$dir/out" ] && break
  sleep 0.05
done
exec 3<&-  # the reader goes before the first line is written
sleep 3
if ! kill -0 $pid 2>/dev/null; then
  wait $pid
  echo "FAIL: tovrin ended (status $?) when nobody read its console lines"
  pid=
  exit 1
fi
kill -9 $pid
wait $pid 2>/dev/null
pid=
echo "tovrin still runs with nobody reading its console lines"
