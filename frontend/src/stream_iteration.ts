// PDF.js reads a page's text with `for await` over a ReadableStream. WebKitGTK
// (2.50) has no async iterator on ReadableStream, so in the desktop window
// getTextContent threw: pages were drawn without a text layer and no text was
// handed to the back end. Chromium has the iterator, so only the window shows it.

type IterableStream = { [Symbol.asyncIterator]?: () => AsyncIterator<unknown> };

async function* readAll(this: ReadableStream<unknown>): AsyncGenerator<unknown> {
  const reader = this.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      yield value;
    }
  } finally {
    reader.releaseLock();
  }
}

/** Gives ReadableStream the async iterator where the engine lacks it. */
export function ensureStreamIteration(): void {
  const prototype = ReadableStream.prototype as unknown as IterableStream;
  if (typeof prototype[Symbol.asyncIterator] !== "function") {
    Object.defineProperty(prototype, Symbol.asyncIterator, {
      value: readAll,
      configurable: true,
      writable: true,
    });
  }
}
