#!/usr/bin/env bash
# Answer quality of the two passage rankings: 60 learner questions
# (bench/relevance/questions.tsv) over four real documents of this machine in
# four formats, one of them German, all in one library:
#   node    Node.js's child_process manual           Markdown  (nodejs)
#   tutor   Vim's German tutor                       text      (vim-runtime)
#   policy  Debian's Python policy, HTML -> EPUB     EPUB      (python3, pandoc)
#   mime    the shared MIME-info specification       PDF       (shared-mime-info)
# Each question names the words of the passages that answer it. Prints
# recall@8 (an answering passage among the eight returned) and MRR@8 per
# ranking and per kind of question (words reused, paraphrased, conceptual),
# searching the whole library as the chat does without an open document.
# Then (FUSION=0 skips it) the fusion path with semantic search on, against
# a loopback stand-in for Ollama's embedding endpoint
# (bench/relevance/embed_standin.py: deterministic vectors of word stems, so
# its figures show the mechanics of fusion, not a real model's quality):
# the time to embed every passage through the background job, and the
# third ranking "fusion".
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
CLI=$PWD/$BUILD/orvane-tutor-cli
DATA=$PWD/bench/data/relevance
[ -x "$CLI" ] || { echo "run-relevance: $CLI is missing; build first (make build)" >&2; exit 1; }

sources=(/usr/share/doc/nodejs/api/child_process.md /usr/share/vim/vim90/tutor/tutor.de.utf-8
         /usr/share/doc/python3/python-policy.html
         /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf)
for f in "${sources[@]}"; do
  [ -s "$f" ] || { echo "run-relevance: $f is missing (scripts/setup installs it)" >&2; exit 1; }
done

rm -rf "$DATA" && mkdir -p "$DATA/docs" "$DATA/home"
cp /usr/share/doc/nodejs/api/child_process.md "$DATA/docs/node.md"
cp /usr/share/vim/vim90/tutor/tutor.de.utf-8 "$DATA/docs/tutor.txt"
pandoc -f html /usr/share/doc/python3/python-policy.html -o "$DATA/docs/policy.epub" \
  --metadata title="Debian Python Policy" 2>/dev/null
cp /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf "$DATA/docs/mime.pdf"

export HOME=$DATA/home
for doc in node.md tutor.txt policy.epub mime.pdf; do
  id=$("$CLI" call open_local_document --pick "$DATA/docs/$doc" |
       python3 -c 'import json,sys; print(json.load(sys.stdin)["library_record"]["id"])')
  "$CLI" call parse_local_document "{\"documentId\":\"$id\"}" >/dev/null
done

if [ "${FUSION:-1}" = 1 ]; then
  python3 bench/relevance/embed_standin.py "$DATA/standin.port" &
  standin=$!
  trap 'kill "$standin" 2>/dev/null' EXIT
  for _ in $(seq 50); do [ -s "$DATA/standin.port" ] && break; sleep 0.1; done
  export EMBED_URL=http://127.0.0.1:$(cat "$DATA/standin.port")
  # Turning semantic search on queues the embedding job; `call` waits for it.
  start=$(date +%s.%N)
  "$CLI" call set_semantic_search '{"enabled":true}' --service "ollama=$EMBED_URL" >/dev/null
  vectors=$(sqlite3 "$HOME/.orvane-tutor/orvane-tutor-local.db" \
    "SELECT count(*) FROM local_passage_vectors")
  echo "embedded $vectors passages through the job in $(echo "$(date +%s.%N) - $start" | bc) s"
fi

python3 bench/relevance/evaluate.py "$CLI" bench/relevance/questions.tsv
