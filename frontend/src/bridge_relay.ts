// The desktop window's message handlers, reached through the window's relay.
//
// The handlers live in a script world of their own that only a relay in the
// top frame shares; the page asks the relay by posting to its own window and
// hears the answer the same way (see the shell's bridge_relay.h). A document
// in a reader frame never sees a handler, and its messages come from another
// window, so neither side listens to them.
export interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

export type HandlerName = "orvane" | "orvaneControl" | "orvaneUpdater" | "orvaneProcess";

interface Reply {
  orvaneRelay: "reply";
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
}

const waiting = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
let lastId = 0;
let listening = false;

function isReply(data: unknown): data is Reply {
  return typeof data === "object" && data !== null && (data as Reply).orvaneRelay === "reply";
}

function listen(): void {
  if (listening) return;
  listening = true;
  window.addEventListener("message", (event) => {
    if (event.source !== window || !isReply(event.data)) return;
    const reply = event.data;
    const waiter = waiting.get(reply.id);
    if (!waiter) return;
    waiting.delete(reply.id);
    if (reply.ok) waiter.resolve(reply.value);
    else waiter.reject(new Error(reply.error ?? ""));
  });
}

interface EventsMessage {
  orvaneRelay: "events";
  batch: string;
}

function isEvents(data: unknown): data is EventsMessage {
  return (
    typeof data === "object" &&
    data !== null &&
    (data as EventsMessage).orvaneRelay === "events" &&
    typeof (data as EventsMessage).batch === "string"
  );
}

/**
 * Hands listener each batch of pushed events (a JSON array text) the shell
 * gives the relay; returns false anywhere but the desktop window.
 */
export function listenForRelayEvents(listener: (batch: string) => void): boolean {
  if (location.protocol !== "orvane:") return false;
  window.addEventListener("message", (event) => {
    if (event.source === window && isEvents(event.data)) listener(event.data.batch);
  });
  return true;
}

/** The named handler in the desktop window; undefined anywhere else. */
export function relayHandler(handler: HandlerName): MessageHandler | undefined {
  if (location.protocol !== "orvane:") return undefined;
  return {
    postMessage(body: unknown): Promise<unknown> {
      listen();
      const id = ++lastId;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        window.postMessage({ orvaneRelay: "request", id, handler, body }, "/");
      });
    },
  };
}
