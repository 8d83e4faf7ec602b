"""Asks every question of the set through `orvane-tutor-cli call
search_local_chunks` with both rankings and prints recall@8 and MRR@8."""
import json
import re
import subprocess
import sys
from collections import defaultdict

K = 8


def squash(text):
    return re.sub(r"\s+", " ", text).strip().lower()


def search(cli, query, ranking):
    args = json.dumps({"query": query, "ranking": ranking, "limit": K})
    out = subprocess.run([cli, "call", "search_local_chunks", args], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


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
    for ranking in ("keyword", "relevance"):
        per_kind = defaultdict(lambda: [0, 0.0, 0])
        for doc, kind, question, phrases in questions:
            found = search(cli, question, ranking)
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

    print(f"{'ranking':<10} {'kind':<12} {'n':>3} {'recall@8':>9} {'MRR@8':>7}")
    for ranking, per_kind in totals.items():
        for kind in ("all", "reused", "paraphrased", "conceptual"):
            hits, rr, n = per_kind[kind]
            print(f"{ranking:<10} {kind:<12} {n:>3} {hits / n:>9.2f} {rr / n:>7.2f}")
    if misses:
        print("\nnot found by relevance:")
        for doc, kind, question in misses:
            print(f"  [{doc}/{kind}] {question}")


if __name__ == "__main__":
    main()
