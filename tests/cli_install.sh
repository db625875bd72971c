#!/usr/bin/env bash
# A build without the window (no Qt) installs what it has: vorn, its manual
# page and the documents, and nothing of the window's.
# Usage: cli_install.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1 build=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
for file in bin/vorn share/man/man1/vorn.1 share/doc/tovrin/LICENSE share/doc/tovrin/README.md \
            share/bash-completion/completions/vorn share/zsh/vendor-completions/_vorn; do
  [ -s "$prefix/$file" ] || fail "$file not installed"
done
for file in bin/tovrin share/applications/tovrin.desktop share/man/man1/tovrin.1; do
  [ ! -e "$prefix/$file" ] || fail "$file installed by a build without the window"
done
(cd / && "$prefix/bin/vorn" --help) | grep -q '^usage: vorn ' || fail "the installed vorn does not run"
echo "vorn installs without the window in $prefix"
