// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageProvider } from "../core/page_context";
import { createQueryClient } from "../core/query_client";
import type { UpdateCheck } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { UpdatesScreen } from "./updates_screen";

afterEach(() => {
  cleanup();
  delete window.__quorvel;
});

const byItself = "quorvel checks for updates by itself. Every update is free, and signed so it can't be swapped.";
const checkFailed = "Couldn't check for updates right now.";
const upToDate: UpdateCheck = { current: "0.1.0", available: null };
const found: UpdateCheck = { current: "0.1.0", available: { version: "0.2.0", notes: "Faster checks" } };
const serverDown = "The update server answered 503.";

const checksAsked = (bridge: Pick<ReturnType<typeof installFakeBridge>, "calls">) =>
  bridge.calls.filter((call) => call.command === "check_update").length;

/** The screen on a page of its own; `close` and `reopen` leave it and open it again. */
function showScreen(checkUpdate: () => UpdateCheck, installUpdate?: () => never) {
  const bridge = installFakeBridge({ check_update: checkUpdate, install_update: installUpdate });
  const client = createQueryClient();
  const page = (shown: boolean) => (
    <PageProvider client={client}>
      {shown ? <UpdatesScreen nav={{ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() }} /> : null}
    </PageProvider>
  );
  const { rerender } = render(page(true));
  return { ...bridge, close: () => rerender(page(false)), reopen: () => rerender(page(true)) };
}

function failWith(text: string): () => never {
  return () => {
    throw text;
  };
}

// What the screen shows once the first check has answered, with the core's replies.
describe("UpdatesScreen", () => {
  it.each([
    {
      name: "nothing newer",
      reply: () => upToDate,
      version: "0.1.0",
      status: "You're up to date",
      button: "Check for updates",
    },
    {
      name: "an update found",
      reply: () => found,
      version: "0.1.0",
      status: "quorvel 0.2.0 is available",
      button: "Install 0.2.0 and restart",
    },
    {
      name: "the first check failed",
      reply: failWith(checkFailed),
      version: "\u2026",
      status: checkFailed,
      button: "Check for updates",
    },
  ])("$name", async ({ reply, version, status, button }) => {
    showScreen(reply);
    expect(await screen.findByText(status)).toBeTruthy();
    expect(screen.getByText(version)).toBeTruthy();
    expect(screen.getByRole("button", { name: button })).toBeTruthy();
    expect(screen.getByText(byItself)).toBeTruthy();
  });

  it("keeps the version of the last answer when a later check fails", async () => {
    const replies = [() => upToDate, failWith(checkFailed)];
    showScreen(() => replies.shift()!());
    fireEvent.click(await screen.findByRole("button", { name: "Check for updates" }));
    expect(await screen.findByText(checkFailed)).toBeTruthy();
    expect(screen.getByText("0.1.0")).toBeTruthy();
  });

  it.each([
    { before: "no answer yet", answered: false, last: () => upToDate, shown: "You're up to date" },
    { before: "no answer yet", answered: false, last: failWith(serverDown), shown: serverDown },
    { before: "an answer", answered: true, last: () => upToDate, shown: "You're up to date" },
    { before: "an answer", answered: true, last: failWith(serverDown), shown: serverDown },
  ])(
    "with $before, a failed check's text stays while the next check runs, then $shown shows",
    async ({ answered, last, shown }) => {
      const replies = [...(answered ? [() => upToDate] : []), failWith(checkFailed), last];
      const bridge = showScreen(() => replies.shift()!());
      if (answered) {
        await screen.findByText("You're up to date");
        fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
      }
      await screen.findByText(checkFailed);

      const release = bridge.hold("check_update");
      fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
      await waitFor(() => expect(checksAsked(bridge)).toBe(answered ? 3 : 2));
      expect(screen.getByText(checkFailed)).toBeTruthy();
      expect(screen.queryByText("Checking\u2026")).toBeNull();
      release();
      await screen.findByText(shown);
      expect(screen.queryByText(checkFailed)).toBeNull();
    },
  );

  it("opened again after a failed check, keeps its text while the check the opening starts runs", async () => {
    const replies = [failWith(checkFailed), () => upToDate];
    const page = showScreen(() => replies.shift()!());
    await screen.findByText(checkFailed);
    page.close();

    const release = page.hold("check_update");
    page.reopen();
    await waitFor(() => expect(checksAsked(page)).toBe(2));
    expect(screen.getByText(checkFailed)).toBeTruthy();
    release();
    await screen.findByText("You're up to date");
  });

  it.each([
    "The update couldn't be installed. Try again in a moment.",
    "There is no update to install.",
  ])("shows the install failure %s and offers the install again", async (text) => {
    showScreen(() => found, failWith(text));
    fireEvent.click(await screen.findByRole("button", { name: "Install 0.2.0 and restart" }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByText("Faster checks")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Install 0.2.0 and restart" })).toBeTruthy();
  });
});
