#!/usr/bin/env bash
# Every line of `tovrin --help` and `vorn --help` stands in the README, as an
# indented block, so that the two never disagree.
# Usage: help_readme.sh TOVRIN VORN README
set -euo pipefail
readme=$3
status=0
for program in "$1" "$2"; do
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    grep -qxF -- "    $line" "$readme" || { echo "README lacks: $line"; status=1; }
  done < <(QT_QPA_PLATFORM=offscreen "$program" --help)
done
exit $status
