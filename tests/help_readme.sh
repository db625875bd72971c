#!/usr/bin/env bash
# Every line of `tovrin --help` and `vorn --help` stands in the README, as an
# indented block, so that the two never disagree; and every option that the
# programs' help and each vorn command's help name is described in the manual
# page, which has examples.
# Usage: help_readme.sh TOVRIN VORN README [DESKTOPDIR]
set -euo pipefail
readme=$3
status=0
for program in "$1" "$2"; do
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    grep -qxF -- "    $line" "$readme" || { echo "README lacks: $line"; status=1; }
  done < <(QT_QPA_PLATFORM=offscreen "$program" --help)
done
[ $# -ge 4 ] || exit $status
desktop=$4
# The options of a help text, one per line (--name, or -x for a short one).
options() { grep -oE -- '(^|[ [,|])--?[a-z][a-z0-9-]*' | sed -E 's/^[ [,|]//' | sort -u; }
check() {  # PAGE HELP...
  local page=$1 option escaped
  shift
  while IFS= read -r option; do
    escaped=${option//-/\\\\-}
    grep -qE -- "$escaped([^a-z0-9-]|$)" "$page" || { echo "$(basename "$page") lacks $option"; status=1; }
  done < <("$@" --help | options)
  grep -qx '.SH EXAMPLES' "$page" || { echo "$(basename "$page") has no EXAMPLES"; status=1; }
}
QT_QPA_PLATFORM=offscreen check "$desktop/tovrin.1" "$1"
for command in "" info create export devices play test-speakers; do
  check "$desktop/vorn.1" "$2" $command
done
exit $status
