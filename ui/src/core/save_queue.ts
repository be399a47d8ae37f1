// Saves of the whole configuration, and the account commands that write it too, one at a time
// in the order asked. Each change is built on the last configuration sent, so quick changes in
// a row all count; the screens show a change at once, and a refused save puts back the last
// configuration the core accepted and drops the changes that were built on the refused one.
//
// An account command adds or removes an account in the file itself, and may wait minutes on
// the keyring. After it, replied or refused, the configuration is read again, and a change
// asked for meanwhile is applied anew to what was read: a save built on the page's older copy
// would bring back a removed account, or drop an added one.
import { errorText } from "./bridge";
import type { Config } from "./types";

export type ConfigChange = (config: Config) => Config;

export interface SaveOptions {
  /** Show the change only once the core has accepted it (a screen deleting its own subject). */
  showWhenSaved?: boolean;
}

export interface SaveQueue {
  save(change: ConfigChange, options?: SaveOptions): Promise<void>;
  /** Runs a command that writes the configuration itself; rejects with its error text. */
  runAccountCommand(command: () => Promise<unknown>): Promise<void>;
}

interface SaveQueueParts {
  /** Sends the whole configuration to the core; rejects with the error text. */
  send(config: Config): Promise<void>;
  /** Reads the configuration from the core; rejects with the error text. */
  fetch(): Promise<Config>;
  /** The configuration the screens show now (the page's copy), if it was read. */
  read(): Config | undefined;
  /** Replaces the configuration the screens show. */
  show(config: Config): void;
  /** Drops the page's copy, so that it is read again before anything is built on it. */
  forget(): void;
}

const configNotRead = "The settings have not been read yet.";

export function createSaveQueue({ send, fetch, read, show, forget }: SaveQueueParts): SaveQueue {
  let unsettled = 0;
  // What the core holds, as far as the page knows: the last save it accepted, or the last read.
  let confirmed: Config | undefined;
  let latest: Config | undefined;
  let generation = 0;
  let refusal = "";
  let tail: Promise<void> = Promise.resolve();
  // Steps are numbered; the screens show the newest one that is either done or shown at once,
  // which holds every change before it.
  let numbered = 0;
  let shownNumber = 0;

  function showSave(config: Config, number: number) {
    if (number < shownNumber) return;
    shownNumber = number;
    show(config);
  }

  /** The configuration the next change is built on: the newest one asked for, else the page's copy. */
  function base(): Config | undefined {
    if (unsettled === 0) confirmed = latest = read();
    return latest;
  }

  /** Runs `step` once everything asked before it has ended. */
  function inTurn(step: () => Promise<void>): Promise<void> {
    unsettled += 1;
    const result = tail.then(step).finally(() => {
      unsettled -= 1;
    });
    tail = result.catch(() => undefined);
    return result;
  }

  /** Puts back the configuration the core holds; the steps built on the refused one fail too. */
  function refuse(failure: unknown, number: number) {
    generation += 1;
    refusal = errorText(failure);
    latest = confirmed;
    shownNumber = number;
    if (confirmed) show(confirmed);
  }

  function save(change: ConfigChange, options: SaveOptions = {}): Promise<void> {
    const builtOn = base();
    if (!builtOn) return Promise.reject(configNotRead);
    const next = change(builtOn);
    latest = next;
    const number = ++numbered;
    if (!options.showWhenSaved) showSave(next, number);
    const built = generation;

    return inTurn(async () => {
      if (built !== generation) throw refusal;
      // A change built before an account command's read goes onto what the core holds now.
      const onto = confirmed ?? builtOn;
      const sent = onto === builtOn ? next : change(onto);
      try {
        await send(sent);
      } catch (failure) {
        refuse(failure, number);
        throw failure;
      }
      confirmed = sent;
      showSave(sent, number);
    });
  }

  /** Reads what the core holds after an account command; a failed read drops what waits behind. */
  async function reread(number: number) {
    try {
      confirmed = await fetch();
    } catch (failure) {
      generation += 1;
      refusal = errorText(failure);
      confirmed = latest = undefined;
      forget();
      throw failure;
    }
    if (number === numbered) latest = confirmed;
    showSave(confirmed, number);
  }

  function runAccountCommand(command: () => Promise<unknown>): Promise<void> {
    // The changes asked while it waits show on the page's copy as it is now.
    base();
    const number = ++numbered;
    return inTurn(async () => {
      const [ran] = await Promise.allSettled([command()]);
      try {
        await reread(number);
      } catch (failure) {
        // The command's own failure says more about the account than the read's.
        if (ran.status === "fulfilled") throw failure;
      }
      if (ran.status === "rejected") throw ran.reason;
    });
  }

  return { save, runAccountCommand };
}
