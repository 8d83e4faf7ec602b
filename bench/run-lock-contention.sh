#!/usr/bin/env bash
# Readers against a writer: a library of about 15,000 passages holds a
# document of 1,600 pages ("# Page N" headings, ~3,200 passages) that a CLI
# loop re-parses again and again, while 50 parallel `serve` requests and a
# loop of CLI readers (list, search, content) read the library. Reports how
# long each re-parse took (its write transaction is most of it), how many
# reads were made and how many failed, with "database is locked" or
# otherwise (target: none).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
CLI=$BUILD/orvane-tutor-cli
SECONDS_TO_RUN=${SECONDS_TO_RUN:-30}
[ -x "$CLI" ] || { echo "run-lock-contention: $CLI is missing; build first" >&2; exit 1; }
command -v curl >/dev/null || { echo "run-lock-contention: curl is missing" >&2; exit 1; }

WORK=$(mktemp -d)
SERVE_PID=""
cleanup() {
  [ -n "$SERVE_PID" ] && kill "$SERVE_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
export HOME="$WORK/home"
unset USERPROFILE
mkdir -p "$HOME"

# Words of varied length, so passages are ordinary text of ~1,400 bytes.
make_text() { # PAGES PARAGRAPHS_PER_PAGE SEED
  awk -v pages="$1" -v paras="$2" -v seed="$3" 'BEGIN {
    split("library passage section reader index learning question answer document page " \
          "network model theory practice example method result system data value", w, " ");
    srand(seed);
    for (p = 1; p <= pages; p++) {
      printf "# Page %d\n\n", p;
      for (q = 0; q < paras; q++) {
        line = "";
        while (length(line) < 1300) line = line w[int(rand() * 20) + 1] " ";
        print line "\n";
      }
    }
  }'
}

make_text 1600 2 1 > "$WORK/long.md"
for d in 1 2 3 4 5 6; do make_text 100 20 "$((d + 1))" > "$WORK/other-$d.md"; done

import() { # FILE -> document id
  "$CLI" call open_local_document --pick "$1" |
    sed -n 's/.*"library_record":{"id":"\([^"]*\)".*/\1/p'
}
for d in 1 2 3 4 5 6; do
  id=$(import "$WORK/other-$d.md")
  "$CLI" call parse_local_document "{\"documentId\":\"$id\"}" >/dev/null
done
LONG=$(import "$WORK/long.md")
"$CLI" call parse_local_document "{\"documentId\":\"$LONG\"}" >/dev/null
echo "library: $("$CLI" call init_local_library)"

"$CLI" serve > "$WORK/serve.out" 2>&1 &
SERVE_PID=$!
for _ in $(seq 100); do grep -q '^serving' "$WORK/serve.out" 2>/dev/null && break; sleep 0.1; done
read -r _ URL _ TOKEN < "$WORK/serve.out"

deadline=$(($(date +%s) + SECONDS_TO_RUN))

writer() {
  while [ "$(date +%s)" -lt "$deadline" ]; do
    local start end
    start=$(date +%s.%N)
    if ! "$CLI" call parse_local_document "{\"documentId\":\"$LONG\"}" >/dev/null 2>"$WORK/writer.err"; then
      echo "writer failed: $(cat "$WORK/writer.err")" >> "$WORK/writer.log"
    fi
    end=$(date +%s.%N)
    echo "$start $end" >> "$WORK/reparse.times"
  done
}

serve_reader() { # N
  local n=$1 name body out="$WORK/serve-$1.out"
  while [ "$(date +%s)" -lt "$deadline" ]; do
    case $((n % 3)) in
      0) name=list_local_documents; body='{}' ;;
      1) name=search_local_chunks; body='{"query":"network theory"}' ;;
      *) name=get_local_document_content; body="{\"documentId\":\"$LONG\"}" ;;
    esac
    if curl -s -o "$out" -H "X-Orvane-Token: $TOKEN" --data-binary "$body" "${URL}__ipc/$name" &&
      grep -q '"ok":true' "$out"; then
      echo ok
    else
      echo "$name: $(head -c 200 "$out")"
    fi >> "$WORK/serve-$n.log"
  done
}

cli_reader() {
  while [ "$(date +%s)" -lt "$deadline" ]; do
    for call in "list_local_documents {}" "search_local_chunks {\"query\":\"network\"}" \
        "get_local_document_content {\"documentId\":\"$LONG\"}"; do
      set -- $call
      if "$CLI" call "$1" "$2" >/dev/null 2>"$WORK/cli.err"; then echo ok; else cat "$WORK/cli.err"; fi \
        >> "$WORK/cli.log"
    done
  done
}

writer &
pids=($!)
cli_reader &
pids+=($!)
for n in $(seq 50); do serve_reader "$n" & pids+=($!); done
wait "${pids[@]}"

awk '{ d = $2 - $1; s += d; if (d > m) m = d } END {
  printf "re-parses of the long document: %d, mean %.2f s, longest %.2f s\n", NR, s / NR, m }' \
  "$WORK/reparse.times"
echo "writer failures: $(cat "$WORK/writer.log" 2>/dev/null | wc -l)"
serve_total=$(cat "$WORK"/serve-*.log | wc -l)
serve_ok=$(cat "$WORK"/serve-*.log | grep -c '^ok$' || true)
serve_locked=$(cat "$WORK"/serve-*.log | grep -c 'database is locked' || true)
cli_total=$(wc -l < "$WORK/cli.log")
cli_ok=$(grep -c '^ok$' "$WORK/cli.log" || true)
cli_locked=$(grep -c 'database is locked' "$WORK/cli.log" || true)
echo "serve reads (50 parallel): $serve_total, ok $serve_ok, database is locked $serve_locked"
echo "CLI reads: $cli_total, ok $cli_ok, database is locked $cli_locked"
if [ "$serve_ok" != "$serve_total" ] || [ "$cli_ok" != "$cli_total" ]; then
  echo "failures:"
  cat "$WORK"/serve-*.log "$WORK/cli.log" | grep -v '^ok$' | sort | uniq -c | head
fi
