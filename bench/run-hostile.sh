#!/usr/bin/env bash
# Peak memory of parsing three small documents that expand to hundreds of
# MiB of text (bench/make_hostile_documents.py): a 750 KB DOCX of empty
# paragraphs, a 16 KB EPUB whose spine repeats one 10 MiB chapter, a 34 KB
# PDF whose 60 pages share one 8 MiB text stream.
#
# For each: the program's own peak resident memory (VmHWM of
# orvane-tutor-cli, read until it exits), GNU time's maximum resident size
# (the largest of the program and its helper), the time, the size of the
# library afterwards and the command's answer.
#   CLI=path/to/orvane-tutor-cli bench/run-hostile.sh   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${CLI:-build/orvane-tutor-cli}
[ -x "$cli" ] || { echo "run-hostile: build first ($cli is missing)"; exit 1; }
data=bench/data/hostile
[ -f "$data/shared-stream.pdf" ] || python3 bench/make_hostile_documents.py "$data"

printf '%-24s %12s %12s %8s %10s  %s\n' document program_kb tree_kb seconds library_kb answer
for doc in empty-paragraphs.docx repeated-spine.epub shared-stream.pdf; do
  home=$(mktemp -d)
  id=$(HOME=$home "$cli" call open_local_document --pick "$data/$doc" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["library_record"]["id"])')
  report=$(mktemp)
  answer=$(mktemp)
  HOME=$home /usr/bin/time -o "$report" -f "%e %M" "$cli" call parse_local_document \
    "{\"documentId\":\"$id\"}" >"$answer" 2>&1 &
  timer=$!
  # GNU time's own child is the program.
  peak=0
  while kill -0 "$timer" 2>/dev/null; do
    pid=$(pgrep -P "$timer" -x orvane-tutor-cl || true)
    if [ -n "$pid" ]; then
      hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      if [ -n "$hwm" ] && ((hwm > peak)); then peak=$hwm; fi
    fi
    sleep 0.05
  done
  wait "$timer" || true
  read -r secs tree_kb < <(tail -n 1 "$report")
  library_kb=$(du -sk "$home/.orvane-tutor" | cut -f1)
  printf '%-24s %12s %12s %8s %10s  %s\n' "$doc" "$peak" "$tree_kb" "$secs" "$library_kb" \
    "$(head -c 160 "$answer" | tr '\n' ' ')"
  rm -rf "$home" "$report" "$answer"
done
