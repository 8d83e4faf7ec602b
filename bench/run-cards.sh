#!/usr/bin/env bash
# The card commands with 100,000 cards (bench_cards), twice: with the library
# on this machine's disk, and on tmpfs (/dev/shm). The difference is what the
# library's rollback journal costs in syncs to the disk for each review (every
# write transaction waits for its journal and the database file to reach the
# disk); what is left is the command's own work.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
BIN=$BUILD/bench/bench_cards
[ -x "$BIN" ] || { echo "run-cards: $BIN is missing; build the benches first" >&2; exit 1; }
echo "-- library on disk ($(df --output=fstype "${TMPDIR:-/tmp}" | tail -1))"
"$BIN" --benchmark_filter=. 2>/dev/null
echo "-- library on tmpfs"
TMPDIR=/dev/shm "$BIN" --benchmark_filter=. 2>/dev/null
