import { describe, expect, it } from "vitest";
import { createSaveQueue, type ConfigChange } from "./save_queue";
import type { Config } from "./types";

const base: Config = { interval_secs: 60, notifications: true, account: [], project: [], service: [] };

/** A core whose replies the test releases one by one, in order. */
function harness(initial: Config | undefined) {
  let copy = initial;
  // What a read of the configuration answers: the file as the last account command left it.
  let file: Config | string | undefined = initial;
  const sent: Config[] = [];
  const replies: Array<(refusal?: string) => void> = [];
  const queue = createSaveQueue({
    read: () => copy,
    show: (config) => {
      copy = config;
    },
    forget: () => {
      copy = undefined;
    },
    fetch: async () => {
      if (typeof file === "string") throw file;
      return file!;
    },
    send: (config) => {
      sent.push(config);
      return new Promise<void>((resolve, reject) => {
        replies.push((refusal) => (refusal === undefined ? resolve() : reject(refusal)));
      });
    },
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    queue,
    sent,
    shown: () => copy,
    flush: settle,
    async reply(refusal?: string) {
      await settle();
      replies.shift()!(refusal);
      await settle();
    },
    /** An account command that, when the test ends it, has left `written` (a text: a failed read). */
    accountCommand(written: Config | string) {
      let end: (refusal?: string) => void = () => undefined;
      const done = queue.runAccountCommand(
        () =>
          new Promise<void>((resolve, reject) => {
            end = (refusal) => {
              file = written;
              if (refusal === undefined) resolve();
              else reject(refusal);
            };
          }),
      );
      return {
        done,
        async end(refusal?: string) {
          await settle();
          end(refusal);
          await settle();
        },
      };
    },
  };
}

const toggle: ConfigChange = (c) => ({ ...c, notifications: !c.notifications });
const interval =
  (secs: number): ConfigChange =>
  (c) => ({ ...c, interval_secs: secs });

describe("save queue", () => {
  it.each([
    { name: "two toggles end where they started", changes: [toggle, toggle], notifications: true, secs: 60 },
    { name: "three toggles end off", changes: [toggle, toggle, toggle], notifications: false, secs: 60 },
    { name: "the last interval wins", changes: [interval(300), interval(30)], notifications: true, secs: 30 },
    { name: "mixed changes keep both", changes: [interval(3600), toggle], notifications: false, secs: 3600 },
  ])("$name", async ({ changes, notifications, secs }) => {
    const h = harness(base);
    const saves = changes.map((change) => h.queue.save(change));
    expect(h.shown()).toMatchObject({ notifications, interval_secs: secs });
    for (let i = 0; i < changes.length; i++) {
      await h.flush();
      expect(h.sent).toHaveLength(i + 1);
      await h.reply();
    }
    await Promise.all(saves);
    expect(h.sent.at(-1)).toMatchObject({ notifications, interval_secs: secs });
    expect(h.shown()).toBe(h.sent.at(-1));
  });

  it("sends one save at a time", async () => {
    const h = harness(base);
    void h.queue.save(toggle);
    void h.queue.save(toggle);
    await h.flush();
    expect(h.sent).toHaveLength(1);
    await h.reply();
    expect(h.sent).toHaveLength(2);
  });

  it("a refused save rolls back to the last accepted configuration and drops what was built on it", async () => {
    const h = harness(base);
    const first = h.queue.save(interval(300));
    await h.reply();
    await first;
    const refused = h.queue.save(toggle);
    const builtOnRefused = h.queue.save(interval(30));
    expect(h.shown()).toMatchObject({ notifications: false, interval_secs: 30 });
    await h.reply("write failed");
    await expect(refused).rejects.toBe("write failed");
    await expect(builtOnRefused).rejects.toBe("write failed");
    expect(h.sent).toHaveLength(2);
    expect(h.shown()).toMatchObject({ notifications: true, interval_secs: 300 });

    const after = h.queue.save(toggle);
    await h.reply();
    await after;
    expect(h.sent.at(-1)).toMatchObject({ notifications: false, interval_secs: 300 });
  });

  it("a change shown only when saved stays hidden until accepted, without hiding later changes", async () => {
    const h = harness(base);
    const hidden = h.queue.save(interval(300), { showWhenSaved: true });
    expect(h.shown()).toBe(base);
    const shownAtOnce = h.queue.save(toggle);
    expect(h.shown()).toMatchObject({ interval_secs: 300, notifications: false });
    await h.reply();
    await hidden;
    expect(h.shown()).toMatchObject({ interval_secs: 300, notifications: false });
    await h.reply();
    await shownAtOnce;
  });

  it("a refused change shown only when saved never shows", async () => {
    const h = harness(base);
    const hidden = h.queue.save(toggle, { showWhenSaved: true });
    await h.reply("refused");
    await expect(hidden).rejects.toBe("refused");
    expect(h.shown()).toBe(base);
  });

  it("changes asked while an account command waits all count, on what was read after it", async () => {
    const h = harness(base);
    const removal = h.accountCommand({ ...base, interval_secs: 300 });
    const saves = [h.queue.save(toggle), h.queue.save(toggle), h.queue.save(toggle)];
    expect(h.shown()).toMatchObject({ notifications: false, interval_secs: 60 });
    await h.flush();
    expect(h.sent).toHaveLength(0);
    await removal.end();
    await removal.done;
    for (let i = 0; i < saves.length; i++) await h.reply();
    await Promise.all(saves);
    expect(h.sent.map((c) => [c.notifications, c.interval_secs])).toEqual([
      [false, 300],
      [true, 300],
      [false, 300],
    ]);
    expect(h.shown()).toBe(h.sent.at(-1));
  });

  it("an account command between a refused save and one built on it still shows what it read", async () => {
    const h = harness(base);
    const refused = h.queue.save(toggle);
    const removal = h.accountCommand({ ...base, interval_secs: 300 });
    const builtOnRefused = h.queue.save(interval(30));
    await h.reply("write failed");
    await expect(refused).rejects.toBe("write failed");
    await removal.end();
    await removal.done;
    await expect(builtOnRefused).rejects.toBe("write failed");
    expect(h.sent).toHaveLength(1);
    expect(h.shown()).toEqual({ ...base, interval_secs: 300 });
  });

  it.each([
    { command: "replied", refusal: undefined, text: "services.toml: line 3: expected a value" },
    { command: "refused", refusal: "keyring error", text: "keyring error" },
  ])(
    "a failed read after an account command that $command drops the saves behind it and the page's copy",
    async ({ refusal, text }) => {
      const h = harness(base);
      const removal = h.accountCommand("services.toml: line 3: expected a value");
      const behind = h.queue.save(toggle);
      await removal.end(refusal);
      await expect(removal.done).rejects.toBe(text);
      await expect(behind).rejects.toBe("services.toml: line 3: expected a value");
      expect(h.sent).toHaveLength(0);
      expect(h.shown()).toBeUndefined();
      await expect(h.queue.save(toggle)).rejects.toBe("The settings have not been read yet.");
    },
  );

  it("refuses a change before the configuration was read", async () => {
    const h = harness(undefined);
    await expect(h.queue.save(toggle)).rejects.toBe("The settings have not been read yet.");
    expect(h.sent).toHaveLength(0);
  });
});
