#!/usr/bin/env bash
# Real text for the search benchmarks: up to 170 MB of Debian's documentation
# on this machine, as plain lines, in bench/data/search/corpus.txt. Does
# nothing when it is there already. Sourced or run from the repository root.
set -euo pipefail
CORPUS=${CORPUS:-bench/data/search/corpus.txt}
if [ ! -s "$CORPUS" ]; then
  echo "collecting text from /usr/share/doc into $CORPUS" >&2
  mkdir -p "$(dirname "$CORPUS")"
  find /usr/share/doc -type f \( -name '*.gz' -o -name 'README*' -o -name '*.txt' \
      -o -name 'copyright' -o -name 'NEWS*' \) -print0 | sort -z |
    xargs -0 zcat -f 2>/dev/null | grep -a -v -P '[\x00-\x08\x0E-\x1F]' |
    head -c 170000000 > "$CORPUS.part" || true
  mv "$CORPUS.part" "$CORPUS"
fi
