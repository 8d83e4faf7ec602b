// The command client: the page's one road to the back end.
//
// In the desktop window commands travel as JSON strings over the WebKit
// script-message bridge and binary results are fetched from a same-origin
// path as an ArrayBuffer. Served over HTTP by `orvane-tutor-cli serve`, the
// same calls are POSTs to /__ipc/NAME carrying the page's token.

import type { CommandMap, CommandName } from "./generated/commands";

type Json = unknown;

// A command that failed: the message is the back end's text, shown to the
// learner as it is.
export class CommandError extends Error {
  readonly command: string;
  constructor(command: string, message: string) {
    super(message);
    this.name = "CommandError";
    this.command = command;
  }
}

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

async function invokeDesktop(name: string, args: object): Promise<Json> {
  let reply: unknown;
  try {
    reply = await desktopBridge!.postMessage(JSON.stringify({ command: name, args }));
  } catch (error) {
    throw new CommandError(name, messageOf(error));
  }
  const envelope = JSON.parse(String(reply)) as { value?: Json; binary?: string };
  if (envelope.binary !== undefined) {
    const response = await fetch(envelope.binary);
    if (!response.ok) {
      throw new CommandError(name, `The result of ${name} could not be read (${response.status}).`);
    }
    return await response.arrayBuffer();
  }
  return envelope.value ?? null;
}

async function invokeHttp(name: string, args: object): Promise<Json> {
  const response = await fetch(`/__ipc/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      "X-Orvane-Token": httpToken,
      "X-Orvane-Sequence": `${httpSession}:${httpSequence++}`,
    },
    body: JSON.stringify(args),
  });
  if (!response.ok) throw new CommandError(name, `The command ${name} was refused (${response.status}).`);
  if ((response.headers.get("Content-Type") ?? "").startsWith("application/octet-stream")) {
    return await response.arrayBuffer();
  }
  const envelope = (await response.json()) as { ok: boolean; value?: Json; error?: string };
  if (envelope.ok) return envelope.value ?? null;
  throw new CommandError(name, envelope.error ?? "Unknown error");
}

// Sends one command; resolves with its result (an ArrayBuffer for a binary
// result), rejects with a CommandError carrying the back end's text. The
// command map makes an unknown name or a wrong argument a type error.
export function invokeCommand<K extends CommandName>(
  name: K,
  ...args: CommandMap[K]["args"] extends Record<string, never>
    ? [args?: CommandMap[K]["args"]]
    : [args: CommandMap[K]["args"]]
): Promise<CommandMap[K]["result"]> {
  const values = args[0] ?? {};
  const call = desktopBridge ? invokeDesktop(name, values) : invokeHttp(name, values);
  return call as Promise<CommandMap[K]["result"]>;
}

// The URL through which the page may load a local file the back end exposed.
export function localFileUrl(path: string): string {
  const encoded = encodeURIComponent(path);
  return desktopBridge ? `orvane-file://localhost/${encoded}` : `/__file/${encoded}`;
}

async function controlProcess(action: "exit" | "restart"): Promise<void> {
  if (!processControl) {
    throw new CommandError(action, "Process control is only available in the desktop window.");
  }
  try {
    await processControl.postMessage(action);
  } catch (error) {
    throw new CommandError(action, messageOf(error));
  }
}

export const exitApp = (): Promise<void> => controlProcess("exit");
export const restartApp = (): Promise<void> => controlProcess("restart");
