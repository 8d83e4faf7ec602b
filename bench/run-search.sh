#!/usr/bin/env bash
# Passage search over a library of 100,000 passages of real text (Debian's
# documentation on this machine, cut into 1,200-1,600-byte passages across 100
# documents), with three-term queries: the median time of
# `orvane-tutor-cli call search_local_chunks` over the whole library and over
# one document, next to the sqlite3 command-line tool answering the same
# candidate question (which passages contain a term) with
# lower(text) LIKE '%term%' over the same table, and the peak memory of each.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
RUNS=${RUNS:-7}
DATA=bench/data/search
HOME_DIR=$PWD/$DATA/home
DB=$HOME_DIR/.orvane-tutor/orvane-tutor-local.db
CLI=$BUILD/orvane-tutor-cli
DOCUMENT=local-bench-042
QUERIES=("package configuration error" "memory allocation failure" "security update release")

for tool in "$CLI" "$BUILD/bench/make_search_library"; do
  [ -x "$tool" ] || { echo "run-search: $tool is missing; build first (make build)" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "run-search: sqlite3 is missing (scripts/setup)" >&2; exit 1; }

mkdir -p "$DATA"
bench/collect-corpus.sh
if [ ! -s "$DB" ]; then
  echo "run-search: building the library (100 documents x 1,000 passages)"
  "$BUILD/bench/make_search_library" "$DATA/corpus.txt" "$HOME_DIR/.orvane-tutor" 100 1000
fi

# Runs a command RUNS times after one warm-up; prints
# "median_wall_s median_cpu_s peak_kb".
measure() {
  local walls=() cpus=() peak=0 line wall user sys kb
  "$@" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    line=$( { /usr/bin/time -f "%e %U %S %M" "$@" >/dev/null; } 2>&1 | tail -n 1)
    read -r wall user sys kb <<<"$line"
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')")
    ((kb > peak)) && peak=$kb
  done
  printf '%s %s %s\n' "$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "$((RUNS / 2 + 1))p")" \
    "$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "$((RUNS / 2 + 1))p")" "$peak"
}

like_sql() {
  local scope=$1 query=$2 where="" term
  for term in $query; do where+="${where:+ OR }lower(text) LIKE '%${term}%'"; done
  if [ -n "$scope" ]; then where="document_id = '$scope' AND ($where)"; fi
  echo "SELECT id FROM local_chunks WHERE $where;"
}

echo "passages: $(sqlite3 "$DB" 'SELECT count(*) FROM local_chunks'), text bytes: $(sqlite3 "$DB" 'SELECT sum(length(CAST(text AS BLOB))) FROM local_chunks'), runs: $RUNS (median)"
printf '%-30s %-9s %-22s %10s %10s %10s\n' query scope tool wall_s cpu_s peak_kb
for query in "${QUERIES[@]}"; do
  for scope in library document; do
    if [ "$scope" = library ]; then
      args=$(printf '{"query":"%s"}' "$query")
      sql=$(like_sql "" "$query")
    else
      args=$(printf '{"query":"%s","documentId":"%s"}' "$query" "$DOCUMENT")
      sql=$(like_sql "$DOCUMENT" "$query")
    fi
    read -r wall cpu kb < <(HOME=$HOME_DIR measure "$CLI" call search_local_chunks "$args")
    printf '%-30s %-9s %-22s %10s %10s %10s\n' "$query" "$scope" search_local_chunks "$wall" "$cpu" "$kb"
    read -r wall cpu kb < <(measure sqlite3 "$DB" "$sql")
    printf '%-30s %-9s %-22s %10s %10s %10s\n' "$query" "$scope" "sqlite3 lower() LIKE" "$wall" "$cpu" "$kb"
  done
done
