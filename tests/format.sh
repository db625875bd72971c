#!/usr/bin/env bash
# The C++ sources are laid out as .clang-format says: any line that differs
# is listed with the file and the line, and the test fails.
#   usage: format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
tool=$(command -v clang-format || true)
if [ -z "$tool" ]; then
    echo "clang-format is not installed"
    exit 77
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
"$tool" --dry-run --Werror "${files[@]}"
