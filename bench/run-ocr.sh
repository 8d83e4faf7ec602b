#!/usr/bin/env bash
# Recognising a scanned book: a text PDF of PAGES pages (default 50, made by
# bench/make-long-pdf.mjs) is rendered at 300 DPI in grayscale and wrapped as
# an image-only PDF with MuPDF's tools, then imported into a fresh library and
# parsed with the CLI, whose `call` waits for the recognition job it queued.
# Reports the wall seconds per page on all cores (goal: at most 1.0), the
# processor seconds and the peak memory of the largest helper run, and the
# word recall of the recognised text against the original PDF's extracted
# text (pdftotext; goal: at least 97 %).
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${CLI:-build/orvane-tutor-cli}
PAGES=${PAGES:-50}
DATA=bench/data/ocr
[ -x "$CLI" ] || { echo "run-ocr: build first ($CLI is missing)"; exit 1; }
mkdir -p "$DATA"

TEXT="$DATA/book-$PAGES.pdf"
SCAN="$DATA/scan-$PAGES.pdf"
if [ ! -f "$SCAN" ]; then
  node bench/make-long-pdf.mjs "$TEXT" "$PAGES" >/dev/null
  PNG=$(mktemp -d)
  mutool draw -q -r 300 -c gray -o "$PNG/page-%04d.png" "$TEXT" 2>/dev/null
  parts=()
  for png in "$PNG"/page-*.png; do
    mutool convert -O compress -o "${png%.png}.pdf" "$png" 2>/dev/null
    parts+=("${png%.png}.pdf")
  done
  mutool merge -O compress -o "$SCAN" "${parts[@]}"
  rm -rf "$PNG"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
unset USERPROFILE
export HOME="$WORK/home"
mkdir -p "$HOME"

id=$("$CLI" call open_local_document --pick "$SCAN" | python3 -c 'import json,sys; print(json.load(sys.stdin)["library_record"]["id"])')
/usr/bin/time -o "$WORK/time" -f "%e %U %S %M" \
  "$CLI" call parse_local_document "{\"documentId\":\"$id\"}" >/dev/null
read -r wall user sys peak_kb <"$WORK/time"

DB="$HOME/.orvane-tutor/orvane-tutor-local.db"
sqlite3 "$DB" "SELECT text FROM local_recognised_pages WHERE document_id = '$id' ORDER BY page" \
  >"$WORK/recognised.txt"
pdftotext -layout "$TEXT" "$WORK/original.txt"
recognised_pages=$(sqlite3 "$DB" "SELECT COUNT(*) FROM local_recognised_pages WHERE document_id = '$id'")
state=$(sqlite3 "$DB" "SELECT state FROM local_jobs WHERE document_id = '$id'")

python3 - "$WORK/original.txt" "$WORK/recognised.txt" "$wall" "$user" "$sys" "$peak_kb" \
  "$PAGES" "$recognised_pages" "$state" <<'PY'
import collections, re, sys
original, recognised, wall, user, sys_, peak_kb, pages, done, state = sys.argv[1:]
def words(path):
    return collections.Counter(re.findall(r"\w+", open(path, encoding="utf-8").read().lower()))
want, got = words(original), words(recognised)
hit = sum(min(n, got[w]) for w, n in want.items())
recall = 100.0 * hit / max(1, sum(want.values()))
pages = int(pages)
print(f"ocr: {pages} scanned pages, {done} recognised, job {state}")
print(f"ocr: {float(wall) / pages:.2f} s per page wall (goal <= 1.0), "
      f"{(float(user) + float(sys_)) / pages:.2f} s processor per page")
print(f"ocr: peak memory of one run {int(peak_kb) / 1024:.0f} MiB")
print(f"ocr: word recall {recall:.1f} % (goal >= 97 %)")
PY
