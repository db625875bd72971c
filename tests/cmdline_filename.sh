#!/usr/bin/env bash
# A .vorn file named on the command line opens whatever bytes its name holds:
# UTF-8, or a name from an older encoding that is not valid UTF-8.
# Usage: cmdline_filename.sh TOVRIN
set -uo pipefail
tovrin=$1
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$dir"' EXIT

# A 2-channel, 16-bit, 48000 Hz header with no data and no records.
header='vorn''pcmb''\0\0\0\062''\0\0\002''\0\020''\0\0\273\200''\0\0\0\0\0\0\0\0\0\0''\0\0\0\0\0\0\0\0\0\0''tags''\0''leaf'

status=0
for name in "$(printf 'caf\351 x.vorn')" "$(printf '\303\274ber.vorn')"; do
  path=$dir/$name
  printf "$header" >"$path"
  QT_QPA_PLATFORM=offscreen "$tovrin" "$path" >"$dir/out" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q -e 'Headersize is: ' -e 'went wrong' "$dir/out" && break
    sleep 0.1
  done
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  pid=
  if ! grep -q 'Headersize is: 50' "$dir/out"; then
    echo "not opened: $(printf '%q' "$name")"
    cat "$dir/out"
    status=1
  fi
done
exit $status
