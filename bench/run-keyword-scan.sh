#!/usr/bin/env bash
# The keyword-count ranking (search_local_chunks without a ranking, the
# "Keyword count" setting) on libraries of 100,000 and (FULL=1) 1,000,000
# passages of real text (1,000 documents, as bench/run-library-scale.sh
# builds them with PASSAGES=1000): the lower-cased copies' size and, for a
# library without them, the time to write them; then QUERIES queries (300)
# from the copies, each checked against a reference computed from the
# original text, and the first CLASSIC (5) lower-casing every passage at
# search time, as before the copies. Goal: p50 <= 1 s at 1,000,000 passages,
# copies <= 1.2 x the text on disk.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
QUERIES=${QUERIES:-300}
CLASSIC=${CLASSIC:-5}
TOOL=$BUILD/bench/bench_keyword_scan
for tool in "$TOOL" "$BUILD/bench/make_search_library"; do
  [ -x "$tool" ] || { echo "run-keyword-scan: $tool is missing; make bench builds it" >&2; exit 1; }
done
bench/collect-corpus.sh
CORPUS=bench/data/search/corpus.txt

for documents in 100 ${FULL:+1000}; do
  lib=bench/data/scale-$documents-1000-indexed/home/.orvane-tutor
  if [ ! -s "$lib/orvane-tutor-local.db" ]; then
    echo "run-keyword-scan: building $documents documents x 1,000 passages"
    "$BUILD/bench/make_search_library" "$CORPUS" "$lib" "$documents" 1000 indexed >/dev/null
  fi
  echo "== $documents documents x 1,000 passages ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
  "$TOOL" "$lib" "$QUERIES" "$CLASSIC"
done
