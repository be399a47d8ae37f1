// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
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

function showScreen(checkUpdate: () => UpdateCheck, installUpdate?: () => never) {
  installFakeBridge({ check_update: checkUpdate, install_update: installUpdate });
  render(
    <PageProvider client={createQueryClient()}>
      <UpdatesScreen nav={{ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() }} />
    </PageProvider>,
  );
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
