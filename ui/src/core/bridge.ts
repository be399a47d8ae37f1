// The page's only way to the core. The desktop shell (bridge/webkit.js) or the test host
// (bridge/http.js) installs `window.__quorvel` before this script runs; the page is the
// same under both.
import type { Account, Candidate, Config, RemoteItem, ServiceStatus, UpdateCheck } from "./types";

type NoArgs = Record<string, never>;

/** The core's twelve commands: each one's argument object and its JSON reply. */
export interface Commands {
  refresh: { args: NoArgs; reply: null };
  get_statuses: { args: NoArgs; reply: ServiceStatus[] };
  get_config: { args: NoArgs; reply: Config };
  save_config: { args: { config: Config }; reply: null };
  has_token: { args: { account: string }; reply: boolean };
  set_token: { args: { account: string; token: string }; reply: null };
  add_account: { args: { account: Account; token: string }; reply: null };
  remove_account: { args: { id: string }; reply: null };
  list_remote: { args: { account: string }; reply: RemoteItem[] };
  discover: { args: { kind: string; token: string; options: Record<string, unknown> }; reply: Candidate[] };
  check_update: { args: NoArgs; reply: UpdateCheck };
  /** Succeeding ends the program, so a reply never arrives. */
  install_update: { args: NoArgs; reply: never };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandReply<K extends CommandName> = Commands[K]["reply"];

/** The arguments may be left out only where the command takes none. */
type ArgsParameter<K extends CommandName> = NoArgs extends CommandArgs<K>
  ? [args?: CommandArgs<K>]
  : [args: CommandArgs<K>];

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
export async function invokeCommand<K extends CommandName>(
  command: K,
  ...[args = {}]: ArgsParameter<K>
): Promise<CommandReply<K>> {
  try {
    return (await nativeBridge().invoke(command, args)) as CommandReply<K>;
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
