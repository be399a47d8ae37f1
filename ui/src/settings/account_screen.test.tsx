// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageProvider } from "../core/page_context";
import { createQueryClient } from "../core/query_client";
import type { Config } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { AccountScreen } from "./account_screen";

afterEach(() => {
  cleanup();
  delete window.__quorvel;
});

const keyring =
  "Couldn't access platform secure storage: no keyring service is running. Start the desktop's keyring " +
  "(GNOME Keyring or KWallet), or KeePassXC with its Secret Service integration turned on, then try again.";

describe("AccountScreen", () => {
  it.each([
    {
      answer: () => {
        throw keyring;
      },
      shown: keyring,
    },
    { answer: () => true, shown: "Saved in your keyring" },
    { answer: () => false, shown: "Missing" },
  ])("the Token row reads $shown", async ({ answer, shown }) => {
    const config: Config = {
      interval_secs: 60,
      notifications: true,
      account: [{ id: "netlify-1a2b3c4d", name: "Work", kind: "netlify" }],
      project: [],
      service: [],
    };
    installFakeBridge({ get_config: () => config, has_token: answer });
    render(
      <PageProvider client={createQueryClient()}>
        <AccountScreen nav={{ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() }} id="netlify-1a2b3c4d" />
      </PageProvider>,
    );
    // A failed read shows at once, not after the query's retries have run out.
    const text = await screen.findByText(shown);
    expect(text.previousElementSibling?.textContent).toBe("Token");
    expect(screen.queryByText("Checking\u2026")).toBeNull();
  });
});
