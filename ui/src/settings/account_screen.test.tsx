// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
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

const config: Config = {
  interval_secs: 60,
  notifications: true,
  account: [{ id: "netlify-1a2b3c4d", name: "Work", kind: "netlify" }],
  project: [],
  service: [],
};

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
    { answer: () => true, shown: "Saved in your Keychain" },
    { answer: () => false, shown: "Missing" },
  ])("the Token row reads $shown", async ({ answer, shown }) => {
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

describe("removing an account", () => {
  it("shows the keyring's refusal once the file no longer has the account", async () => {
    const refusal =
      "Couldn't access platform secure storage: the keyring's password prompt was cancelled. Try again to be asked once more.";
    let held = config;
    installFakeBridge({
      get_config: () => held,
      has_token: () => true,
      remove_account: () => {
        held = { ...config, account: [] };
        throw refusal;
      },
    });
    const nav = { push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() };
    render(
      <PageProvider client={createQueryClient()}>
        <AccountScreen nav={nav} id="netlify-1a2b3c4d" />
      </PageProvider>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Remove Account" }));
    fireEvent.click(screen.getByRole("button", { name: "Remove Account" }));

    await screen.findByRole("heading", { name: "Settings" });
    expect(screen.getByRole("alert").textContent).toBe(refusal);
    expect(nav.home).not.toHaveBeenCalled();
  });
});
