#!/usr/bin/env bash
# A 4,000-piece streamed answer in the desktop window: first piece shown,
# the page's CPU while it streams, and how fast Stop closes the connection.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/run-desktop-stream.mjs "${1:-4000}"
