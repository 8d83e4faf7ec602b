// The page's end of the push channel: who listens to which topic, and the
// decoding of what the transports deliver.
//
// The back end sends each event as {"topic", "payload"} and, when it had to
// drop events for a page that fell far behind, {"lost": N} before the next
// one. The window hands over a batch as one JSON array text; `serve` streams
// lines of JSON, which may arrive cut anywhere. Both end up here, in order.

export interface PushedEvent {
  topic: string;
  payload: unknown;
}

type Handler = (payload: unknown) => void;

export class EventDispatcher {
  private readonly handlers = new Map<string, Set<Handler>>();
  private readonly onLost: (count: number) => void;

  constructor(onLost: (count: number) => void = (count) => console.warn(`${count} pushed events were dropped`)) {
    this.onLost = onLost;
  }

  /** Calls handler with each payload of topic, in order, until the returned function is called. */
  subscribe(topic: string, handler: Handler): () => void {
    // A wrapper of its own: the same function subscribed twice is two subscriptions.
    const entry: Handler = (payload) => handler(payload);
    let set = this.handlers.get(topic);
    if (!set) {
      set = new Set();
      this.handlers.set(topic, set);
    }
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  /** One decoded item of the wire: an event, or a loss notice. */
  dispatch(item: unknown): void {
    if (typeof item !== "object" || item === null) return;
    const { topic, payload, lost } = item as { topic?: unknown; payload?: unknown; lost?: unknown };
    if (typeof lost === "number") {
      this.onLost(lost);
      return;
    }
    if (typeof topic !== "string") return;
    const set = this.handlers.get(topic);
    if (!set) return;
    // A copy: a handler may unsubscribe itself or subscribe another.
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        // One failing listener must not cost the others their events.
        console.error(error);
      }
    }
  }

  /** A batch from the window: a JSON array text. */
  dispatchBatch(batch: string): void {
    const items: unknown = JSON.parse(batch);
    if (!Array.isArray(items)) return;
    for (const item of items) this.dispatch(item);
  }
}

/**
 * Splits a stream of text into lines of JSON whatever the chunk boundaries;
 * feed() returns the complete lines' values, blank lines (the server's
 * heartbeat) skipped.
 */
export class LineDecoder {
  private pending = "";

  feed(chunk: string): unknown[] {
    const lines = (this.pending + chunk).split("\n");
    // The last piece is a line still being sent ("" after a complete one).
    this.pending = lines.pop() ?? "";
    return lines.filter((line) => line.trim() !== "").map((line): unknown => JSON.parse(line));
  }
}
