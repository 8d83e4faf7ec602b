#!/usr/bin/env bash
# Text extraction speed and peak memory on real documentation from Debian's
# packages, next to pdftotext, mutool and pandoc on the same files in the
# same run. The corpus is fetched into bench/data/ on first use:
#   gnuplot-doc          gnuplot.pdf (311 pages)
#   r-doc-pdf            refman.pdf  (2415 pages, 6.3 MB)
#   debian-reference-en  its HTML chapters, converted by pandoc to DOCX and EPUB
# Each tool runs RUNS times (default 5); the fastest time and the largest
# peak resident memory (GNU time, the helper process included) are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
data=bench/data/extract
tool=build/orvane-extract-text
[ -x "$tool" ] || { echo "run-extract: build first ($tool is missing)"; exit 1; }

if [ ! -f "$data/.fetched" ]; then
  mkdir -p "$data/debs" "$data/root"
  if ! (cd "$data/debs" && apt-get download -q gnuplot-doc r-doc-pdf debian-reference-en); then
    echo "run-extract: apt-get download failed (run apt-get update first?)"
    exit 1
  fi
  for deb in "$data"/debs/*.deb; do dpkg-deb -x "$deb" "$data/root"; done
  ref="$data/root/usr/share/debian-reference"
  chapters=("$ref"/index.en.html "$ref"/pr01.en.html "$ref"/ch*.en.html "$ref"/apa.en.html)
  pandoc -f html "${chapters[@]}" -o "$data/debian-reference.docx" 2>/dev/null
  pandoc -f html "${chapters[@]}" -o "$data/debian-reference.epub" --metadata title="Debian Reference" \
    2>/dev/null
  touch "$data/.fetched"
fi

gnuplot="$data/root/usr/share/doc/gnuplot/gnuplot.pdf"
refman="$data/root/usr/share/R/doc/manual/refman.pdf"

# measure NAME CMD...: prints "seconds peak_kb" (fastest run, largest peak).
measure() {
  local best="" peak=0 out report
  report=$(mktemp)
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$report" -f "%e %M" "$@" >/dev/null 2>&1
    out=$(tail -n 1 "$report")
    local secs=${out% *} kb=${out#* }
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    if ((kb > peak)); then peak=$kb; fi
  done
  rm -f "$report"
  echo "$best $peak"
}

row() {  # row FILE PAGES TOOL SECONDS PEAK_KB
  awk -v f="$1" -v p="$2" -v t="$3" -v s="$4" -v k="$5" 'BEGIN {
    rate = (p > 0 && s > 0) ? sprintf("%8.0f", p / s) : "       -";
    printf "%-22s %-10s %8.2f s %s pages/s %7.1f MB\n", f, t, s, rate, k / 1024 }'
}

echo "file                   tool          time        speed        peak"
for pdf in "$gnuplot" "$refman"; do
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
  name="$(basename "$pdf") ($pages p)"
  read -r ours ours_kb < <(measure "$tool" "$pdf")
  read -r mu mu_kb < <(measure mutool draw -q -F txt -o - "$pdf")
  read -r pt pt_kb < <(measure pdftotext "$pdf" -)
  row "$name" "$pages" orvane "$ours" "$ours_kb"
  row "$name" "$pages" mutool "$mu" "$mu_kb"
  row "$name" "$pages" pdftotext "$pt" "$pt_kb"
  awk -v o="$ours" -v m="$mu" -v p="$pt" 'BEGIN {
    printf "  orvane/mutool %.2fx (target <= 1.2x), orvane/pdftotext %.2fx (target < 1x)\n", o / m, o / p }'
done
for doc in "$data/debian-reference.docx" "$data/debian-reference.epub"; do
  name=$(basename "$doc")
  read -r ours ours_kb < <(measure "$tool" "$doc")
  read -r pd pd_kb < <(measure pandoc -t plain "$doc")
  row "$name" 0 orvane "$ours" "$ours_kb"
  row "$name" 0 pandoc "$pd" "$pd_kb"
done
