#!/usr/bin/env bash
# The relevance index's costs on real text (Debian's documentation, as
# run-search.sh collects it):
#   - one book of about 1,600 pages (3,400 passages of 1,200-1,600 bytes):
#     the time to index it, and that time against a whole import of the same
#     text (`parse_local_document` of it as a text file, index included);
#   - a mixed folder of about 200 documents (bench/make_mixed_folder.py)
#     imported through the command table: the import's wall and CPU time, and
#     the CPU time of indexing the same library again alone, against the
#     import's CPU time without it (the cost the index adds to an import);
#   - libraries of 100,000 and (FULL=1) 1,000,000 passages: index build time,
#     index size against the text, and median search times by relevance and by
#     keyword counts, over the library and over one document.
# With CPU=1, CPU times (user + system) are printed next to the wall times.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
RUNS=${RUNS:-7}
DATA=$PWD/bench/data/relevance-index
CORPUS=$PWD/bench/data/search/corpus.txt
for tool in "$BUILD/orvane-tutor-cli" "$BUILD/bench/make_search_library" "$BUILD/bench/bench_relevance_index"; do
  [ -x "$tool" ] || { echo "run-relevance-index: $tool is missing; make bench builds it" >&2; exit 1; }
done

mkdir -p "$(dirname "$CORPUS")" "$DATA"
if [ ! -s "$CORPUS" ]; then
  echo "run-relevance-index: collecting text from /usr/share/doc"
  find /usr/share/doc -type f \( -name '*.gz' -o -name 'README*' -o -name '*.txt' \
      -o -name 'copyright' -o -name 'NEWS*' \) -print0 | sort -z |
    xargs -0 zcat -f 2>/dev/null | grep -a -v -P '[\x00-\x08\x0E-\x1F]' |
    head -c 170000000 > "$CORPUS.part" || true
  mv "$CORPUS.part" "$CORPUS"
fi

echo "== a book of about 1,600 pages"
rm -rf "$DATA/book" && mkdir -p "$DATA/book"
"$BUILD/bench/make_search_library" "$CORPUS" "$DATA/book/library" 1 3400 >/dev/null
REINDEX=1 "$BUILD/bench/bench_relevance_index" "$DATA/book/library" "$RUNS"
# The same text imported through the command table, as a text file.
sqlite3 "$DATA/book/library/orvane-tutor-local.db" \
  "SELECT text FROM local_chunks ORDER BY position" > "$DATA/book/book.txt"
export HOME=$DATA/book/home
mkdir -p "$HOME"
id=$("$BUILD/orvane-tutor-cli" call open_local_document --pick "$DATA/book/book.txt" |
     python3 -c 'import json,sys; print(json.load(sys.stdin)["library_record"]["id"])')
for run in 1 2 3; do
  start=$(date +%s.%N)
  if [ -n "${CPU:-}" ]; then
    /usr/bin/time -f "import cpu: %U s user, %S s system" \
      "$BUILD/orvane-tutor-cli" call parse_local_document "{\"documentId\":\"$id\"}" >/dev/null
  else
    "$BUILD/orvane-tutor-cli" call parse_local_document "{\"documentId\":\"$id\"}" >/dev/null
  fi
  echo "import (parse_local_document, index included): $(echo "$(date +%s.%N) - $start" | bc) s"
done

echo "== a mixed folder"
FOLDER=$PWD/bench/data/mixed-folder
[ -d "$FOLDER" ] || python3 bench/make_mixed_folder.py "$FOLDER" >/dev/null
export HOME=$DATA/folder/home
for run in 1 2 3; do
  rm -rf "$HOME" && mkdir -p "$HOME"
  took=$( { /usr/bin/time -f "%e %U %S" "$BUILD/orvane-tutor-cli" call import_local_folder \
            --pick "$FOLDER" >/dev/null; } 2>&1 | tail -n 1)
  index=$(INDEX_ONLY=1 REINDEX=1 CPU=1 "$BUILD/bench/bench_relevance_index" "$HOME/.orvane-tutor" 1 |
          awk '/^indexing cpu/ { print $3 }')
  echo "$took $index" | awk '{ cpu = $2 + $3;
    printf "import %.2f s, %.2f CPU-s with the index; indexing alone %.2f CPU-s: %.0f %% of the import without it\n",
           $1, cpu, $4, 100 * $4 / (cpu - $4) }'
done

for size in 100 ${FULL:+1000}; do
  echo "== $size documents x 1,000 passages"
  lib=$DATA/lib-$size
  [ -s "$lib/orvane-tutor-local.db" ] ||
    "$BUILD/bench/make_search_library" "$CORPUS" "$lib" "$size" 1000 >/dev/null
  "$BUILD/bench/bench_relevance_index" "$lib" "$RUNS"
done
