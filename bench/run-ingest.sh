#!/usr/bin/env bash
# Ingest benchmark: a book-length real text (Perl's reference documentation,
# the perl-doc package's POD files joined into one ~10 MB plain text) goes
# through `ingest_local_document_text` via the CLI, and the sqlite3 tool then
# inserts the very same section and passage rows into a fresh library in one
# transaction. Reports passages per second, the whole-command time and the
# ratio of the two times (target: at most 2).
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${CLI:-build/orvane-tutor-cli}
DATA=bench/data
mkdir -p "$DATA"

if ! dpkg-query -W -f='${Status}' perl-doc 2>/dev/null | grep -q 'install ok installed'; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get install -y --no-install-recommends perl-doc >/dev/null
fi

TEXT="$DATA/perl-pod.txt"
if [ ! -s "$TEXT" ]; then
  # Some POD files are Latin-1; keep only valid UTF-8 so the text can travel as JSON.
  cat /usr/share/perl/*/pod/*.pod | iconv -f UTF-8 -t UTF-8 -c > "$TEXT"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"
unset USERPROFILE
mkdir -p "$HOME"
cp "$TEXT" "$WORK/book.txt"

now() { date +%s.%N; }

id=$("$CLI" call open_local_document --pick "$WORK/book.txt" |
  sed -n 's/.*"library_record":{"id":"\([^"]*\)".*/\1/p')
sqlite3 :memory: "SELECT json_object('documentId', '$id', 'text', CAST(readfile('$TEXT') AS TEXT));" \
  > "$WORK/args.json"

# The same rows, written by the sqlite3 tool in one transaction.
rows_sql() {
  local db=$1
  sqlite3 "$db" "SELECT 'INSERT INTO local_documents (id, title, path, created_at, updated_at) VALUES (' ||
    quote(id) || ', ' || quote(title) || ', ' || quote(path) || ', 1, 1);' FROM local_documents"
  echo "BEGIN;"
  sqlite3 "$db" "SELECT 'INSERT INTO local_sections (id, document_id, title, kind, position, text, created_at, updated_at) VALUES (' ||
    quote(id) || ', ' || quote(document_id) || ', ' || quote(title) || ', ' || quote(kind) || ', ' ||
    position || ', ' || quote(text) || ', 1, 1);' FROM local_sections ORDER BY position"
  sqlite3 "$db" "SELECT 'INSERT INTO local_chunks (id, document_id, section_id, position, text, token_count, created_at, updated_at) VALUES (' ||
    quote(id) || ', ' || quote(document_id) || ', ' || quote(section_id) || ', ' || position || ', ' ||
    quote(text) || ', ' || token_count || ', 1, 1);' FROM local_chunks ORDER BY position"
  echo "COMMIT;"
}

DB="$HOME/.orvane-tutor/orvane-tutor-local.db"
RUNS=${RUNS:-3}
ingest_seconds=""
raw_seconds=""
# The machine is shared, so both sides run alternately and the best run of
# each counts.
for run in $(seq "$RUNS"); do
  export HOME="$WORK/home"
  start=$(now)
  "$CLI" call ingest_local_document_text "@$WORK/args.json" > "$WORK/parsed.json"
  end=$(now)
  ingest_seconds+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') "

  [ -s "$WORK/rows.sql" ] || rows_sql "$DB" > "$WORK/rows.sql"
  export HOME="$WORK/raw$run"
  mkdir -p "$HOME"
  "$CLI" call init_local_library > /dev/null
  start=$(now)
  sqlite3 "$HOME/.orvane-tutor/orvane-tutor-local.db" < "$WORK/rows.sql"
  end=$(now)
  raw_seconds+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') "
done
best() { tr ' ' '\n' | grep . | sort -n | head -1; }
echo "ingest runs (s): $ingest_seconds"
echo "sqlite3 runs (s): $raw_seconds"
ingest_seconds=$(echo "$ingest_seconds" | best)
raw_seconds=$(echo "$raw_seconds" | best)

passages=$(sqlite3 "$DB" "SELECT COUNT(*) FROM local_chunks")
sections=$(sqlite3 "$DB" "SELECT COUNT(*) FROM local_sections")
bytes=$(stat -c %s "$TEXT")

awk -v bytes="$bytes" -v sections="$sections" -v passages="$passages" \
    -v ingest="$ingest_seconds" -v raw="$raw_seconds" 'BEGIN {
  printf "text: %.1f MB, %d sections, %d passages\n", bytes / 1e6, sections, passages
  printf "ingest_local_document_text (whole command, best of runs): %.3f s, %.0f passages/s\n", ingest, passages / ingest
  printf "sqlite3 tool, same rows in one transaction (best of runs): %.3f s, %.0f rows/s\n", raw, (passages + sections) / raw
  printf "ratio: %.2fx (target <= 2x)\n", ingest / raw
}'
