#!/usr/bin/env bash
# Installs what is missing, builds, and starts tovrin with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/tovrin "$@"
