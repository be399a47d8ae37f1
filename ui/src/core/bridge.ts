// The page's only way to the core. The desktop shell (bridge/webkit.js) or the test host
// (bridge/http.js) installs `window.__quorvel` before this script runs; the page is the
// same under both.

interface EventMessage {
  event: string;
  payload: unknown;
}

interface NativeBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (message: EventMessage) => void): Promise<() => void>;
  open(url: string): Promise<unknown>;
}

declare global {
  interface Window {
    __quorvel?: NativeBridge;
  }
}

const notConnected = "The page is not connected to quorvel.";

function nativeBridge(): NativeBridge {
  const bridge = window.__quorvel;
  if (!bridge) throw notConnected;
  return bridge;
}

/** The user-facing text of a failure: commands reject with a plain string. */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** Invokes a core command; a failure rejects with the command's error text. */
export async function invokeCommand<T>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  try {
    return (await nativeBridge().invoke(command, args)) as T;
  } catch (failure) {
    throw errorText(failure);
  }
}

/** Delivers every `name` event's payload to `handler`; resolves to the unsubscribe function. */
export function listenEvent(name: string, handler: (payload: unknown) => void): Promise<() => void> {
  try {
    return nativeBridge().listen(name, (message) => handler(message.payload));
  } catch (failure) {
    return Promise.reject(errorText(failure));
  }
}

/** Opens a link in the default program; a refused link shows nothing. */
export function openLink(url: string): void {
  try {
    nativeBridge().open(url).catch(() => undefined);
  } catch {
    // Without the bridge there is nothing that could open it.
  }
}
