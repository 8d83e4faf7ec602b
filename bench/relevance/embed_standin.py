"""A loopback stand-in for Ollama's /api/embed, for the relevance bench: the
fusion path's mechanics without a model. Vectors (768 components) are a
deterministic function of the text's words: each word, lower-cased and cut
to its first five letters (a crude stem), adds a signed 1 to two components
chosen by its CRC-32. Texts sharing stems are near; paraphrases are not, so
this measures what fusion does to the lists, not how good a real model is.
prompt_eval_count counts tokens as a WordPiece tokenizer at least would, and
an input over CONTEXT tokens is cut short as Ollama cuts it.

usage: embed_standin.py PORT_FILE  (writes the port it listens on)"""
import json
import re
import sys
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DIMENSIONS = 768
CONTEXT = 2048
WORD = re.compile(r"\w+|[^\w\s]", re.UNICODE)
PREFIXES = ("search_document: ", "search_query: ")


def embed(text):
    for prefix in PREFIXES:
        if text.startswith(prefix):
            text = text[len(prefix):]
            break
    tokens = WORD.findall(text)
    read = min(len(tokens) + 5, CONTEXT)
    vector = [0.0] * DIMENSIONS
    for token in tokens[: max(read - 5, 0)]:
        if not token[0].isalnum():
            continue
        h = zlib.crc32(token.lower()[:5].encode("utf-8"))
        vector[h % DIMENSIONS] += 1.0 if h & 1 << 20 else -1.0
        vector[(h >> 10) % DIMENSIONS] += 1.0 if h & 1 << 21 else -1.0
    if not any(vector):
        vector[-1] = 1.0
    return vector, read


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"{}")
        if self.path != "/api/embed":
            self.reply(404, {"error": "not found"})
            return
        inputs = body.get("input", [])
        inputs = [inputs] if isinstance(inputs, str) else inputs
        vectors, evaluated = [], 0
        for text in inputs:
            vector, read = embed(text)
            vectors.append(vector)
            evaluated += read
        self.reply(200, {"model": body.get("model"), "embeddings": vectors,
                         "prompt_eval_count": evaluated})

    def reply(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(sys.argv[1], "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
