#!/usr/bin/env bash
# Placeholder: the private test audio server comes with the back ends.
case "${1:-}" in
  start) echo "true" ;;
  stop) ;;
esac
