// Sign-in to the online service: by user name and password, or through the
// system browser with a device code the learner confirms there. Either way
// the token the service returns is kept by the back end (`save_auth_token`).
//
// Nothing here logs or shows the token; the boxes show only the user name.
// This module owns the device id and the token; others may only ask whether
// the learner is signed in.
import { errorText } from "./format";
import { translate, translateWith } from "./i18n";
import { invokeCommand, postToService } from "./ipc";

let deviceId = "";
let authToken = "";

export function isSignedIn(): boolean {
  return authToken !== "";
}

/** The device id at start; it stays empty when it cannot be read. */
export async function loadDeviceId(): Promise<void> {
  try {
    deviceId = await invokeCommand("get_or_create_device_id", {});
  } catch {
    // Stays empty.
  }
}

/** The kept token at start; none read means signed out. */
export async function loadAuthToken(): Promise<void> {
  try {
    authToken = await invokeCommand("get_auth_token", {});
  } catch {
    // Signed out.
  }
}

interface SignedIn {
  token: string;
  username: string;
}

// A service answer with a usable token; anything less is a failure, never a
// silent "signed in" with nothing saved.
function signedInFrom(body: unknown): SignedIn {
  const record = (body ?? {}) as { token?: unknown; user?: { username?: unknown } | null };
  if (typeof record.token !== "string" || record.token === "") {
    throw new Error("The online service answered without a sign-in token.");
  }
  const username = record.user?.username;
  return { token: record.token, username: username === undefined || username === null ? "" : String(username) };
}

// The page counts as signed in only once the back end has kept the token, so
// a failed save is never followed by "Signed in." on the next render.
async function keepToken(signedIn: SignedIn): Promise<void> {
  await invokeCommand("save_auth_token", { token: signedIn.token });
  authToken = signedIn.token;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export async function passwordSignIn(): Promise<void> {
  const username = document.querySelector<HTMLInputElement>("#username")?.value ?? "";
  const password = document.querySelector<HTMLInputElement>("#password")?.value ?? "";
  let text: string;
  try {
    const response = await postToService("/auth/desktop-login/", { username, password });
    if (!response.ok) throw new Error(`Login failed: ${response.status}`);
    const signedIn = signedInFrom(await response.json());
    await keepToken(signedIn);
    text = translateWith("desktop.loggedIn", { username: signedIn.username });
  } catch (error) {
    text = `${translate("desktop.loginFailed")}\n${messageOf(error)}`;
  }
  // Looked up now, so the answer lands in the drawer of the latest render.
  const box = document.querySelector("#auth-result");
  if (box) box.textContent = text;
}

/** What one poll of a device code came to. */
export type PollOutcome = { status: "pending" } | { status: "approved"; signedIn: SignedIn } | { status: string };

/**
 * Reads one poll answer. The status codes the service uses for "not yet",
 * "expired", "unknown code" and "refused" are checked before the general
 * success check, because 202 (still pending) is itself a success status.
 */
export async function readPollAnswer(response: Response): Promise<PollOutcome> {
  switch (response.status) {
    case 202:
      return { status: "pending" };
    case 410:
      return { status: "expired" };
    case 404:
      return { status: "invalid" };
    case 409: {
      let status: unknown;
      try {
        status = ((await response.json()) as { status?: unknown } | null)?.status;
      } catch {
        status = undefined;
      }
      return { status: status === undefined || status === null || status === "" ? "denied" : String(status) };
    }
  }
  if (!response.ok) throw new Error(`Browser login poll failed: ${response.status}`);
  const body = (await response.json()) as { status?: unknown } | null;
  const status = String(body?.status ?? "");
  if (status === "approved") return { status, signedIn: signedInFrom(body) };
  return { status };
}

// Absent or unusable numbers count as 0, so the floors below apply.
function seconds(value: unknown): number {
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function browserSignIn(): Promise<void> {
  // This sign-in keeps the box it started with: a full render in the
  // meantime hides its outcome, while a second sign-in writes into the new box.
  const box = document.querySelector("#auth-result");
  const show = (text: string) => {
    if (box) box.textContent = text;
  };
  show(translate("desktop.browserLoginStarting"));
  try {
    const started = await postToService("/auth/desktop-device/start/", { device_id: deviceId });
    if (!started.ok) throw new Error(`Browser login failed: ${started.status}`);
    const device = (await started.json()) as {
      device_code?: unknown;
      user_code?: unknown;
      verification_url?: unknown;
      expires_in?: unknown;
      poll_interval?: unknown;
    };
    show(translateWith("desktop.browserLoginCode", { code: String(device.user_code ?? "") }));
    await invokeCommand("open_external_url", { url: String(device.verification_url ?? "") });
    const deadline = Date.now() + Math.max(30, seconds(device.expires_in)) * 1000;
    const interval = Math.max(1, seconds(device.poll_interval)) * 1000;
    while (Date.now() < deadline) {
      await sleep(interval);
      const outcome = await readPollAnswer(
        await postToService("/auth/desktop-device/poll/", { device_code: device.device_code }),
      );
      if (outcome.status === "pending") continue;
      if ("signedIn" in outcome) {
        await keepToken(outcome.signedIn);
        show(translateWith("desktop.loggedIn", { username: outcome.signedIn.username }));
      } else {
        show(translateWith("desktop.browserLoginStopped", { status: outcome.status }));
      }
      return;
    }
    show(translate("desktop.browserLoginExpired"));
  } catch (error) {
    show(`${translate("desktop.browserLoginFailed")}\n${errorText(error)}`);
  }
}
