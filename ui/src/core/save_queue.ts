// Saves of the whole configuration, one at a time. Each change is built on the last
// configuration sent, so quick changes in a row all count; the screens show a change at
// once, and a refused save puts back the last configuration the core accepted and drops
// the changes that were built on the refused one.
import { errorText } from "./bridge";
import type { Config } from "./types";

export type ConfigChange = (config: Config) => Config;

export interface SaveOptions {
  /** Show the change only once the core has accepted it (a screen deleting its own subject). */
  showWhenSaved?: boolean;
}

export interface SaveQueue {
  save(change: ConfigChange, options?: SaveOptions): Promise<void>;
}

interface SaveQueueParts {
  /** Sends the whole configuration to the core; rejects with the error text. */
  send(config: Config): Promise<void>;
  /** The configuration the screens show now (the page's copy), if it was read. */
  read(): Config | undefined;
  /** Replaces the configuration the screens show. */
  show(config: Config): void;
}

const configNotRead = "The settings have not been read yet.";

export function createSaveQueue({ send, read, show }: SaveQueueParts): SaveQueue {
  let unsettled = 0;
  let confirmed: Config | undefined;
  let latest: Config | undefined;
  let generation = 0;
  let refusal = "";
  let tail: Promise<void> = Promise.resolve();
  // Saves are numbered; the screens show the newest one that is either accepted or shown at
  // once, which holds every change before it.
  let numbered = 0;
  let shownNumber = 0;

  function showSave(config: Config, number: number) {
    if (number <= shownNumber) return;
    shownNumber = number;
    show(config);
  }

  function save(change: ConfigChange, options: SaveOptions = {}): Promise<void> {
    const base = unsettled > 0 ? latest : read();
    if (!base) return Promise.reject(configNotRead);
    if (unsettled === 0) confirmed = base;
    const next = change(base);
    latest = next;
    unsettled += 1;
    numbered += 1;
    const number = numbered;
    if (!options.showWhenSaved) showSave(next, number);
    const built = generation;

    const result = tail
      .then(async () => {
        if (built !== generation) throw refusal;
        await send(next);
        confirmed = next;
        showSave(next, number);
      })
      .catch((failure: unknown) => {
        if (built === generation) {
          generation += 1;
          refusal = errorText(failure);
          latest = confirmed;
          shownNumber = numbered;
          if (confirmed) show(confirmed);
        }
        throw failure;
      })
      .finally(() => {
        unsettled -= 1;
      });
    tail = result.catch(() => undefined);
    return result;
  }

  return { save };
}
