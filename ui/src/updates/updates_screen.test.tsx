// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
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

function showScreen(reply: () => UpdateCheck) {
  installFakeBridge({ check_update: reply });
  render(
    <PageProvider client={createQueryClient()}>
      <UpdatesScreen nav={{ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() }} />
    </PageProvider>,
  );
}

// What each kind of build shows once its first check has answered (the check's reply as
// the core gives it for that build).
describe("UpdatesScreen", () => {
  it.each([
    {
      build: "self-updating, nothing newer",
      reply: { current: "0.1.0", available: null },
      status: "You're up to date",
      button: "Check for updates",
      hint: byItself,
    },
    {
      build: "self-updating, an update found",
      reply: { current: "0.1.0", available: { version: "0.2.0", notes: null } },
      status: "quorvel 0.2.0 is available",
      button: "Install 0.2.0 and restart",
      hint: byItself,
    },
    {
      build: "built without an update key",
      reply: { current: "0.1.0", available: null, self_update: "off" },
      status: "This build doesn't update itself",
      button: "Check for updates",
      hint: "This build of quorvel doesn't update itself: get new versions where you got it. Every update is free, and signed so it can't be swapped.",
    },
    {
      build: "a malformed update key",
      reply: { current: "0.1.0", available: null, self_update: "broken" },
      status: "This build's update key can't be read, so it can't check for updates",
      button: "Check for updates",
      hint: "This build of quorvel can't update itself: get new versions where you got it. Every update is free, and signed so it can't be swapped.",
    },
  ] satisfies Array<{ build: string; reply: UpdateCheck; status: string; button: string; hint: string }>)(
    "$build",
    async ({ reply, status, button, hint }) => {
      showScreen(() => reply);
      expect(await screen.findByText(status)).toBeTruthy();
      expect(screen.getByText("0.1.0")).toBeTruthy();
      expect(screen.getByRole("button", { name: button })).toBeTruthy();
      expect(screen.getByText(hint)).toBeTruthy();
    },
  );
});
