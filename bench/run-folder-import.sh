#!/usr/bin/env bash
# Folder import: a folder of about 200 documents / 40 MB mixing PDF, DOCX,
# EPUB, PPTX, Markdown and text (bench/make_mixed_folder.py, from this
# machine's documentation) imported by `call import_local_folder` on both
# cores, against the same import pinned to one core (taskset) and against
# the files added one by one, serially, as before folders could be picked
# (`open_local_document` then `parse_local_document` for each file). Each
# side runs in a fresh library; the best of RUNS runs counts (the machine is
# shared). Goal: two cores take at most 0.6 x the one-by-one time.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${CLI:-build/orvane-tutor-cli}
RUNS=${RUNS:-2}
FOLDER=bench/data/mixed-folder
[ -x "$CLI" ] || { echo "run-folder-import: $CLI is missing; build first (make build)" >&2; exit 1; }
[ -d "$FOLDER" ] || python3 bench/make_mixed_folder.py "$FOLDER"
FOLDER=$(cd "$FOLDER" && pwd)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
unset USERPROFILE

now() { date +%s.%N; }
fresh_home() { rm -rf "$WORK/home"; mkdir -p "$WORK/home"; export HOME="$WORK/home"; }

folder_import() { "$CLI" call import_local_folder --pick "$FOLDER" >/dev/null; }
folder_import_one_core() { taskset -c 0 "$CLI" call import_local_folder --pick "$FOLDER" >/dev/null; }
one_by_one() {
  find "$FOLDER" -type f | sort | while IFS= read -r file; do
    id=$("$CLI" call open_local_document --pick "$file" |
      sed -n 's/.*"library_record":{"id":"\([^"]*\)".*/\1/p')
    "$CLI" call parse_local_document "{\"documentId\":\"$id\"}" >/dev/null 2>&1 || true
  done
}

best() {
  local best="" start end took
  for _ in $(seq "$RUNS"); do
    fresh_home
    start=$(now); "$@"; end=$(now)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  echo "$best"
}

files=$(find "$FOLDER" -type f | wc -l)
mb=$(du -sm "$FOLDER" | cut -f1)
two=$(best folder_import)
documents=$(HOME="$WORK/home" "$CLI" call list_local_documents | grep -o '"id":' | wc -l)
one=$(best folder_import_one_core)
serial=$(best one_by_one)
echo "folder: $files files, $mb MB; $documents documents imported"
echo "folder import, two cores:     ${two} s"
echo "folder import, one core:      ${one} s"
echo "one by one (open + parse):    ${serial} s"
awk -v a="$two" -v b="$serial" -v c="$one" \
  'BEGIN { printf "two cores / one by one: %.2f (goal <= 0.6); two cores / one core: %.2f\n", a / b, a / c }'
