#!/usr/bin/env bash
# One scanned page of 10,000 x 14,000 pixels (a line of text at its top left,
# the rest white) on a page of its size at 300 DPI, read by the recognition
# helper as a job reads a page: within the pixel cap it is read at a lower
# resolution and says so. Reports the resolution, the helper's note, whether
# the line was read, the wall seconds and the helper's peak memory (its
# limit is 2 GiB of address space).
set -euo pipefail
cd "$(dirname "$0")/.."
HELPER=${HELPER:-build/orvane-tutor-pdftext}
[ -x "$HELPER" ] || { echo "run-ocr-huge-page: build first ($HELPER is missing)"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

LINE="Photosynthesis turns light into chemical energy."
node -e '
  import("./tests/e2e/fixtures.mjs").then(({ makePdf }) =>
    require("node:fs").writeFileSync(process.argv[1], makePdf([[process.argv[2]]])));' "$WORK/text.pdf" "$LINE"
mutool draw -q -r 300 -c gray -o "$WORK/page.pgm" "$WORK/text.pdf" 1 2>/dev/null
python3 tests/support/scan_pdf.py huge "$WORK/page.pgm" "$WORK/huge.pdf" 10000 14000 300

# The helper ends itself when its parent is not the process named: the
# shell that execs time is that parent.
OMP_THREAD_LIMIT=1 sh -c 'exec /usr/bin/time -o "$1" -f "%e %M" "$2" ocr "$3" 181 2147483648 $$ 100000000 1 eng' \
  sh "$WORK/time" "$HELPER" "$WORK/huge.pdf" >"$WORK/out" 2>/dev/null || true
read -r wall peak_kb <"$WORK/time"
python3 - "$WORK/out" "$LINE" "$wall" "$peak_kb" <<'PY'
import json, re, sys
out, line, wall, peak_kb = sys.argv[1:]
data = open(out, "rb").read().decode("utf-8", "replace")
start = data.find("{")
result = json.loads(data[start:data.rindex("}") + 1]) if start >= 0 else None
print("ocr-huge-page: 10,000 x 14,000 px at 300 DPI (140 million pixels, cap 36 million)")
if result is None:
    print(f"ocr-huge-page: not read: {re.sub(r'[^ -~]', '', data).strip()}")
else:
    print(f"ocr-huge-page: read at {result['dpi']} DPI; note: {result['note']}")
    print(f"ocr-huge-page: line read: {'yes' if line in result['text'] else 'NO'} (confidence {result['confidence']})")
print(f"ocr-huge-page: {float(wall):.1f} s wall, peak memory {int(peak_kb) / 1024:.0f} MiB (limit 2048)")
PY
