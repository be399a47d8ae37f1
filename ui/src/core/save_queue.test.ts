import { describe, expect, it } from "vitest";
import { createSaveQueue, type ConfigChange } from "./save_queue";
import type { Config } from "./types";

const base: Config = { interval_secs: 60, notifications: true, account: [], project: [], service: [] };

/** A core whose replies the test releases one by one, in order. */
function harness(initial: Config | undefined) {
  let copy = initial;
  const sent: Config[] = [];
  const replies: Array<(refusal?: string) => void> = [];
  const queue = createSaveQueue({
    read: () => copy,
    show: (config) => {
      copy = config;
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

  it("refuses a change before the configuration was read", async () => {
    const h = harness(undefined);
    await expect(h.queue.save(toggle)).rejects.toBe("The settings have not been read yet.");
    expect(h.sent).toHaveLength(0);
  });
});
