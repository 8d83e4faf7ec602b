// The command client: the page's one road to the back end.
//
// In the desktop window commands travel as JSON strings over the WebKit
// script-message bridge (through the window's relay, bridge_relay.ts) and binary results are fetched from a same-origin
// path as an ArrayBuffer. Served over HTTP by `orvane-tutor-cli serve`, the
// same calls are POSTs to /__ipc/NAME carrying the page's token. The choice is
// made once, at load, from the page's own origin.
//
// Events the back end pushes (subscribe) come through the window's relay in
// the window and through one event stream (GET /__events, same token) over
// HTTP. A call given an AbortSignal is cancelled through the control path
// ("orvaneControl" in the window, POST /__control over HTTP), which the back
// end handles at once, even while the call runs.
import { type MessageHandler, listenForRelayEvents, relayHandler } from "./bridge_relay";
import type { CommandMap, CommandName, ErrorCode, EventMap, EventTopic } from "./generated/commands";
import { EventDispatcher, LineDecoder } from "./push_events";

export type { CommandName, ErrorCode, EventTopic } from "./generated/commands";
export type EventPayload<T extends EventTopic> = EventMap[T];
export type CommandArgs<K extends CommandName> = CommandMap[K]["args"];
export type CommandResult<K extends CommandName> = CommandMap[K]["result"];

/** The values an error's text was built from, by placeholder name. */
export type ErrorParams = Readonly<Record<string, string>>;

/**
 * A command the back end refused or could not complete; the message is its
 * text. `code` says what went wrong whatever the wording ("" when the error
 * has no code), and `params` holds the values its text was built from.
 */
export class CommandError extends Error {
  readonly command: string;
  readonly code: ErrorCode | "";
  readonly params: ErrorParams;
  constructor(command: string, message: string, code: ErrorCode | "" = "", params: ErrorParams = {}) {
    super(message);
    this.name = "CommandError";
    this.command = command;
    this.code = code;
    this.params = params;
  }
}

/** A command's error as both transports send it. */
interface ErrorEnvelope {
  error?: string;
  code?: ErrorCode | "";
  params?: Record<string, string>;
}

function envelopeError(name: string, envelope: ErrorEnvelope, fallback: string): CommandError {
  return new CommandError(name, envelope.error ?? fallback, envelope.code ?? "", envelope.params ?? {});
}

/**
 * A request to the online service that failed before an answer came back.
 * Only these count as "the service is unreachable" in WebKit's wording.
 */
export class ServiceRequestError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ServiceRequestError";
  }
}

interface Bridges {
  command?: MessageHandler;
  control?: MessageHandler;
  process?: MessageHandler;
}

let bridges: Bridges | null = null;

// Looked up on first use rather than at import, so the pure helpers of the
// page can be loaded where there is no window.
function desktop(): Bridges {
  bridges ??= {
    command: relayHandler("orvane"),
    control: relayHandler("orvaneControl"),
    process: relayHandler("orvaneProcess"),
  };
  return bridges;
}

function metaContent(name: string): string {
  return document.querySelector<HTMLMetaElement>(`meta[name="${name}"]`)?.content ?? "";
}

// Calls are numbered per page load so the server runs them in sending order
// even when they arrive on different connections.
const httpSession = Math.random().toString(36).slice(2) + Date.now().toString(36);
let httpSequence = 0;
// The window's calls are numbered too, so a cancel can name one.
let desktopCall = 0;

/** What one call may be given besides its arguments. */
export interface CallOptions {
  /** Aborting it asks the back end to cancel the call (the command decides what that means). */
  signal?: AbortSignal;
}

// Sends cancel once signal aborts (at once if it already has); a cancel that
// cannot be delivered changes nothing for the call's own answer.
function cancelOnAbort(signal: AbortSignal | undefined, cancel: () => Promise<unknown>): void {
  if (!signal) return;
  const send = () => void cancel().catch((error: unknown) => console.warn("The cancel was not delivered:", error));
  if (signal.aborted) send();
  else signal.addEventListener("abort", send, { once: true });
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

// A key whose value is absent is left out of the object sent.
function presentArgs(args: object | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args ?? {})) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

async function invokeDesktop(
  bridge: MessageHandler,
  name: string,
  args: object,
  options: CallOptions,
): Promise<unknown> {
  let reply: unknown;
  try {
    const call = ++desktopCall;
    const sent = bridge.postMessage(JSON.stringify({ command: name, args, call }));
    const control = desktop().control;
    if (control) cancelOnAbort(options.signal, () => control.postMessage(JSON.stringify({ cancel: call })));
    reply = await sent;
  } catch (error) {
    throw new CommandError(name, messageOf(error));
  }
  const envelope = JSON.parse(String(reply)) as { value?: unknown; binary?: string } & ErrorEnvelope;
  if (envelope.error !== undefined) throw envelopeError(name, envelope, "");
  if (envelope.binary !== undefined) {
    let response: Response;
    try {
      response = await fetch(envelope.binary);
    } catch (error) {
      throw new CommandError(name, `The result of ${name} could not be read (${messageOf(error)}).`);
    }
    if (!response.ok) {
      throw new CommandError(name, `The result of ${name} could not be read (${response.status}).`);
    }
    return await response.arrayBuffer();
  }
  return envelope.value ?? null;
}

async function invokeHttp(name: string, args: object, options: CallOptions): Promise<unknown> {
  const sequence = `${httpSession}:${httpSequence++}`;
  // A call made after subscribe() runs once the server has the page's event
  // stream, so none of its events are missed.
  await eventStreamOpen;
  const sent = fetch(`/__ipc/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      "X-Orvane-Token": metaContent("orvane-bridge-token"),
      "X-Orvane-Sequence": sequence,
    },
    body: JSON.stringify(args),
  });
  cancelOnAbort(options.signal, () =>
    fetch("/__control", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Orvane-Token": metaContent("orvane-bridge-token") },
      body: JSON.stringify({ cancel: sequence }),
    }),
  );
  const response = await sent;
  if (!response.ok) throw new CommandError(name, `The command ${name} was refused (${response.status}).`);
  if ((response.headers.get("Content-Type") ?? "").startsWith("application/octet-stream")) {
    return await response.arrayBuffer();
  }
  const envelope = (await response.json()) as { ok: boolean; value?: unknown } & ErrorEnvelope;
  if (envelope.ok) return envelope.value ?? null;
  throw envelopeError(name, envelope, `The command ${name} failed.`);
}

/**
 * Sends one command; resolves with its result (an ArrayBuffer for a binary
 * one) and rejects with a CommandError carrying the back end's text. The
 * command map makes an unknown name or a wrong argument a type error. Nothing
 * is queued or retried here: the back end runs calls in the order they are sent.
 */
export async function invokeCommand<K extends CommandName>(
  name: K,
  ...args: CommandArgs<K> extends Record<string, never>
    ? [args?: CommandArgs<K>, options?: CallOptions]
    : [args: CommandArgs<K>, options?: CallOptions]
): Promise<CommandResult<K>> {
  const sent = presentArgs(args[0]);
  const options = args[1] ?? {};
  try {
    const bridge = desktop().command;
    const result = bridge
      ? await invokeDesktop(bridge, name, sent, options)
      : await invokeHttp(name, sent, options);
    return result as CommandResult<K>;
  } catch (error) {
    if (error instanceof CommandError) throw error;
    throw new CommandError(name, messageOf(error));
  }
}

/**
 * Stops the streamed answer the page named streamId (a study command's
 * `streamId`). Goes by the control path, so it is handled at once, never
 * behind the command being answered; stopping a stream that already ended
 * changes nothing.
 */
export async function stopStudyStream(streamId: string): Promise<void> {
  const message = JSON.stringify({ control: "stop_study_stream", args: { streamId } });
  const bridge = desktop();
  if (bridge.command) {
    await bridge.control?.postMessage(message);
    return;
  }
  await fetch("/__control", {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Orvane-Token": metaContent("orvane-bridge-token") },
    body: message,
  });
}

/**
 * Cancels a background job through the control path, which the back end
 * handles on arrival rather than behind the running commands. Resolves with
 * whether a queued or running job had that id.
 */
export async function cancelJob(jobId: string): Promise<boolean> {
  const control = desktop().control;
  if (control) {
    const reply = await control.postMessage(JSON.stringify({ cancelJob: jobId }));
    return (JSON.parse(String(reply)) as { cancelled?: boolean }).cancelled === true;
  }
  const response = await fetch("/__control", {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Orvane-Token": metaContent("orvane-bridge-token") },
    body: JSON.stringify({ cancelJob: jobId }),
  });
  const envelope = (await response.json()) as { ok: boolean; value?: { cancelled?: boolean }; error?: string };
  if (!envelope.ok) throw new CommandError("cancel_job", envelope.error ?? "The job could not be cancelled.");
  return envelope.value?.cancelled === true;
}

const events = new EventDispatcher();
let eventsConnected = false;
// Over HTTP: settles once the server has registered the page's stream (or
// could not), so calls made after subscribe() wait for it.
let eventStreamOpen: Promise<void> | undefined;

// Over HTTP: one stream for the page's life, opened again a second after it
// ends (a server that restarted). Resolves once it is open or has failed.
function openEventStream(): Promise<void> {
  return new Promise((opened) => {
    const read = async () => {
      try {
        const response = await fetch("/__events", {
          headers: { "X-Orvane-Token": metaContent("orvane-bridge-token") },
          cache: "no-store",
        });
        opened();
        if (!response.ok || !response.body) throw new Error(`The event stream was refused (${response.status}).`);
        // A reader loop: WebKit's streams have no async iterator.
        const reader = response.body.getReader();
        const text = new TextDecoder();
        const lines = new LineDecoder();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          for (const item of lines.feed(text.decode(value, { stream: true }))) events.dispatch(item);
        }
      } catch (error) {
        opened();
        console.warn("The event stream ended:", error);
      }
      setTimeout(() => {
        eventStreamOpen = openEventStream();
      }, 1000);
    };
    void read();
  });
}

function connectEvents(): void {
  if (eventsConnected) return;
  eventsConnected = true;
  if (!listenForRelayEvents((batch) => events.dispatchBatch(batch))) eventStreamOpen = openEventStream();
}

/**
 * Calls handler with each event the back end pushes on topic, in the order
 * pushed, until the returned function is called. In the window a command's
 * events all arrive before its answer.
 */
export function subscribe<T extends EventTopic>(topic: T, handler: (payload: EventPayload<T>) => void): () => void {
  connectEvents();
  return events.subscribe(topic, handler as (payload: unknown) => void);
}

/**
 * The URL through which the page may load a local file the back end exposed.
 * The whole path is one percent-encoded segment, so "#", "?", "%" and spaces
 * reach the back end as part of the file name.
 */
export function localFileUrl(path: string): string {
  const encoded = encodeURIComponent(path);
  return desktop().command ? `orvane-file://localhost/${encoded}` : `/__file/${encoded}`;
}

// Set at build time (VITE_SERVICE_API_BASE, from the CMake cache variable
// ORVANE_SERVICE_API_BASE that also opens the window's connect-src to it).
const BUILT_SERVICE_API_BASE: string = import.meta.env.VITE_SERVICE_API_BASE || "https://api.orvane-tutor.app";

/** Base URL of the online service (sign-in only); a test server may hand another. */
export function serviceApiBase(): string {
  return (metaContent("orvane-service-api") || BUILT_SERVICE_API_BASE).replace(/\/+$/, "");
}

/**
 * POSTs JSON to the online service. A request that gets no answer at all
 * rejects with a ServiceRequestError; any HTTP answer is the caller's to read.
 */
export async function postToService(path: string, body: unknown): Promise<Response> {
  try {
    return await fetch(serviceApiBase() + path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch (error) {
    throw new ServiceRequestError(messageOf(error));
  }
}

async function controlProcess(action: "exit" | "restart"): Promise<void> {
  const control = desktop().process;
  if (!control) throw new CommandError(action, "Process control is only available in the desktop window.");
  try {
    await control.postMessage(action);
  } catch (error) {
    throw new CommandError(action, messageOf(error));
  }
}

export const exitApp = (): Promise<void> => controlProcess("exit");
export const restartApp = (): Promise<void> => controlProcess("restart");
