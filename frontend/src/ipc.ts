// The command client: the page's one road to the back end.
//
// In the desktop window commands travel as JSON strings over the WebKit
// script-message bridge and binary results are fetched from a same-origin
// path as an ArrayBuffer. Served over HTTP by `orvane-tutor-cli serve`, the
// same calls are POSTs to /__ipc/NAME carrying the page's token.

type Json = unknown;

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface WebKitWindow {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
}

const handlers = (window as unknown as WebKitWindow).webkit?.messageHandlers;
const desktopBridge = location.protocol === "orvane:" ? handlers?.orvane : undefined;
const processControl = location.protocol === "orvane:" ? handlers?.orvaneProcess : undefined;

function metaContent(name: string): string {
  return document.querySelector<HTMLMetaElement>(`meta[name="${name}"]`)?.content ?? "";
}

const httpToken = metaContent("orvane-bridge-token");
// Calls are numbered per page load so the server runs them in sending order
// even when they arrive on different connections.
const httpSession = Math.random().toString(36).slice(2) + Date.now().toString(36);
let httpSequence = 0;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

async function invokeDesktop(name: string, args: Record<string, Json>): Promise<Json> {
  let reply: unknown;
  try {
    reply = await desktopBridge!.postMessage(JSON.stringify({ command: name, args }));
  } catch (error) {
    throw messageOf(error);
  }
  const envelope = JSON.parse(String(reply)) as { value?: Json; binary?: string };
  if (envelope.binary !== undefined) {
    const response = await fetch(envelope.binary);
    if (!response.ok) throw `The result of ${name} could not be read (${response.status}).`;
    return await response.arrayBuffer();
  }
  return envelope.value ?? null;
}

async function invokeHttp(name: string, args: Record<string, Json>): Promise<Json> {
  const response = await fetch(`/__ipc/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      "X-Orvane-Token": httpToken,
      "X-Orvane-Sequence": `${httpSession}:${httpSequence++}`,
    },
    body: JSON.stringify(args),
  });
  if (!response.ok) throw `The command ${name} was refused (${response.status}).`;
  if ((response.headers.get("Content-Type") ?? "").startsWith("application/octet-stream")) {
    return await response.arrayBuffer();
  }
  const envelope = (await response.json()) as { ok: boolean; value?: Json; error?: string };
  if (envelope.ok) return envelope.value ?? null;
  throw envelope.error ?? "Unknown error";
}

// Sends one command; resolves with its JSON result (or an ArrayBuffer for a
// binary result), rejects with the back end's error text.
export function invokeCommand<T = Json>(name: string, args: Record<string, Json> = {}): Promise<T> {
  const call = desktopBridge ? invokeDesktop(name, args) : invokeHttp(name, args);
  return call as Promise<T>;
}

// The URL through which the page may load a local file the back end exposed.
export function localFileUrl(path: string): string {
  const encoded = encodeURIComponent(path);
  return desktopBridge ? `orvane-file://localhost/${encoded}` : `/__file/${encoded}`;
}

async function controlProcess(action: "exit" | "restart"): Promise<void> {
  if (!processControl) throw "Process control is only available in the desktop window.";
  try {
    await processControl.postMessage(action);
  } catch (error) {
    throw messageOf(error);
  }
}

export const exitApp = (): Promise<void> => controlProcess("exit");
export const restartApp = (): Promise<void> => controlProcess("restart");
