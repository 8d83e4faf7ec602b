#!/usr/bin/env bash
# A library of a thousand documents: DOCUMENTS x PASSAGES passages of real
# text (bench/make_search_library over Debian's documentation, as the search
# benchmark; 1,000 x 1,000 is about 1 M passages and 1.4 GB of text, the
# default 1,000 x 100 a tenth of it), every passage in the relevance index as
# in a library the app built. Median wall time of RUNS calls of
#   list_local_documents                 (goal <= 50 ms; the CLI's own start,
#                                        the same for every command, is shown
#                                        apart)
#   list_local_study_artifacts on the big library minus on an empty one: what opening
#   the library adds to a command        (goal <= 100 ms)
# and the time to delete one document of 1,600 passages (a book of about
# 1,600 pages), added for the purpose, alone and in the big library
# (goal <= 1 s).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
CLI=$BUILD/orvane-tutor-cli
RUNS=${RUNS:-7}
DOCUMENTS=${DOCUMENTS:-1000}
PASSAGES=${PASSAGES:-100}
DATA=bench/data/scale-$DOCUMENTS-$PASSAGES-indexed
CORPUS=bench/data/search/corpus.txt
for tool in "$CLI" "$BUILD/bench/make_search_library"; do
  [ -x "$tool" ] || { echo "run-library-scale: $tool is missing; build first" >&2; exit 1; }
done
bench/collect-corpus.sh
HOME_DIR=$PWD/$DATA/home
if [ ! -s "$HOME_DIR/.orvane-tutor/orvane-tutor-local.db" ]; then
  echo "run-library-scale: building $DOCUMENTS documents x $PASSAGES passages"
  "$BUILD/bench/make_search_library" "$CORPUS" "$HOME_DIR/.orvane-tutor" "$DOCUMENTS" "$PASSAGES" indexed
fi
unset USERPROFILE

median_ms() {
  local times=() start end
  "$@" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((RUNS / 2 + 1))p"
}

EMPTY=$(mktemp -d)
trap 'rm -rf "$EMPTY"' EXIT
list=$(HOME=$HOME_DIR median_ms "$CLI" call list_local_documents)
big=$(HOME=$HOME_DIR median_ms "$CLI" call list_local_study_artifacts)
small=$(HOME=$EMPTY median_ms "$CLI" call list_local_study_artifacts)
echo "library: $DOCUMENTS documents x $PASSAGES passages"
echo "list_local_documents: ${list} ms (median of $RUNS, process start included);" \
  "$((list - big)) ms more than a command that reads nothing of the list"
echo "a command on this library: ${big} ms, on an empty one: ${small} ms; opening adds $((big - small)) ms"

# The book to delete: a copy of the library with one document of 1,600 passages.
WORK=$(mktemp -d)
trap 'rm -rf "$EMPTY" "$WORK"' EXIT
"$BUILD/bench/make_search_library" "$CORPUS" "$WORK/book/.orvane-tutor" 1 1600 indexed >/dev/null
book=$(HOME=$WORK/book "$CLI" call list_local_documents | sed -n 's/^\[{"id":"\([^"]*\)".*/\1/p')
start=$(date +%s%N)
HOME=$WORK/book "$CLI" call delete_local_document "{\"documentId\":\"$book\"}" >/dev/null
end=$(date +%s%N)
echo "delete of a 1,600-passage document: $(((end - start) / 1000000)) ms"

# And a book of 1,600 passages added to (a copy of) the big library, then
# deleted from among all the others.
mkdir -p "$WORK/big/.orvane-tutor"
cp "$HOME_DIR/.orvane-tutor/orvane-tutor-local.db" "$WORK/big/.orvane-tutor/"
"$BUILD/bench/make_search_library" "$CORPUS" "$WORK/big/.orvane-tutor" 1 1600 indexed append >/dev/null
# The copy's own write-back is not the delete's: without this, the delete's
# fsync waits for gigabytes of the copy to reach the disk.
sync
start=$(date +%s%N)
HOME=$WORK/big "$CLI" call delete_local_document '{"documentId":"local-bench-added-000"}' >/dev/null
end=$(date +%s%N)
echo "delete of a 1,600-passage document from this library: $(((end - start) / 1000000)) ms"
