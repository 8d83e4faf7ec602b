"""Asks every question of the set through `orvane-tutor-cli call
search_local_chunks` with both rankings and prints recall@8 and MRR@8.

With EMBED_URL set (a stand-in for Ollama's /api/embed, embed_standin.py),
a third pass, "fusion", asks again with semantic search on: BM25's list
fused with the nearest passages by reciprocal rank. Its figures show the
fusion path's mechanics with the stand-in's vectors, not a real model's
quality. The median time of one call is printed per ranking (a whole CLI
run: process start, library open, search)."""
import json
import os
import re
import statistics
import subprocess
import sys
import time
from collections import defaultdict

K = 8


def squash(text):
    return re.sub(r"\s+", " ", text).strip().lower()


EMBED_URL = os.environ.get("EMBED_URL")


def call(cli, command, args):
    extra = ["--service", f"ollama={EMBED_URL}"] if EMBED_URL else []
    out = subprocess.run([cli, "call", command, json.dumps(args), *extra], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def search(cli, query, ranking):
    # "fusion" is the relevance ranking with semantic search on.
    wire = "relevance" if ranking == "fusion" else ranking
    return call(cli, "search_local_chunks", {"query": query, "ranking": wire, "limit": K})


def main():
    cli, questions_file = sys.argv[1], sys.argv[2]
    questions = []
    with open(questions_file, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            doc, kind, question, phrases = line.rstrip("\n").split("\t")
            questions.append((doc, kind, question, [squash(p) for p in phrases.split("|")]))

    totals = {}
    misses = []
    call_ms = {}
    rankings = ("keyword", "relevance", "fusion") if EMBED_URL else ("keyword", "relevance")
    for ranking in rankings:
        if EMBED_URL:
            call(cli, "set_semantic_search", {"enabled": ranking == "fusion"})
        per_kind = defaultdict(lambda: [0, 0.0, 0])
        times = []
        for doc, kind, question, phrases in questions:
            start = time.monotonic()
            found = search(cli, question, ranking)
            times.append((time.monotonic() - start) * 1000)
            rank = next((i + 1 for i, p in enumerate(found)
                         if any(ph in squash(p["text"]) for ph in phrases)), None)
            for key in (kind, "all"):
                cell = per_kind[key]
                cell[0] += rank is not None
                cell[1] += 1.0 / rank if rank else 0.0
                cell[2] += 1
            if ranking == "relevance" and rank is None:
                misses.append((doc, kind, question))
        totals[ranking] = per_kind
        call_ms[ranking] = statistics.median(times)

    print(f"{'ranking':<10} {'kind':<12} {'n':>3} {'recall@8':>9} {'MRR@8':>7}")
    for ranking, per_kind in totals.items():
        for kind in ("all", "reused", "paraphrased", "conceptual"):
            hits, rr, n = per_kind[kind]
            print(f"{ranking:<10} {kind:<12} {n:>3} {hits / n:>9.2f} {rr / n:>7.2f}")
    print("\nmedian time of one call (a whole CLI run):")
    for ranking, ms in call_ms.items():
        print(f"  {ranking:<10} {ms:7.1f} ms")
    if misses:
        print("\nnot found by relevance:")
        for doc, kind, question in misses:
            print(f"  [{doc}/{kind}] {question}")


if __name__ == "__main__":
    main()
