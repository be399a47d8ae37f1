// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageProvider } from "../core/page_context";
import { createQueryClient } from "../core/query_client";
import type { Config } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { ConnectScreen } from "./connect_screen";

afterEach(() => {
  cleanup();
  delete window.__quorvel;
});

/** Types one key at a time, each onto what the field shows, as a person at the keyboard does. */
function typeInto(label: string, text: string) {
  const field = screen.getByLabelText(label) as HTMLInputElement;
  for (const key of text) fireEvent.change(field, { target: { value: field.value + key } });
}

describe("ConnectScreen", () => {
  it("keeps blanks typed inside a text and sends it without the outer ones", async () => {
    const config: Config = { interval_secs: 60, notifications: true, account: [], project: [], service: [] };
    const bridge = installFakeBridge({
      get_config: () => config,
      discover: () => [{ key: "", name: "Jenkins" }],
      add_account: () => null,
    });
    const nav = { push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() };
    render(
      <PageProvider client={createQueryClient()}>
        <ConnectScreen nav={nav} provider="jenkins" />
      </PageProvider>,
    );
    typeInto("Address", " https://ci.example.com ");
    typeInto("User name", "  John Smith ");
    expect((screen.getByLabelText("User name") as HTMLInputElement).value).toBe("  John Smith ");
    typeInto("API token", "t0ken");
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));

    await waitFor(() => expect(nav.home).toHaveBeenCalledOnce());
    const sent = { host: "https://ci.example.com", username: "John Smith" };
    expect(bridge.calls.find((c) => c.command === "discover")?.args.options).toEqual(sent);
    expect(bridge.calls.find((c) => c.command === "add_account")?.args.account).toMatchObject(sent);
  });

  it.each([
    {
      provider: "appstore",
      where:
        "In App Store Connect, open Users and Access \u2192 Integrations \u2192 App Store Connect API, create a key with the App Manager role and download its .p8 file. Paste the file's contents below (in a terminal: pbcopy < AuthKey_XXXX.p8).",
      hint: "The private key stays in your Keychain. It is saved in your Keychain once the connection works.",
    },
    {
      provider: "googleplay",
      where:
        "In Google Cloud, create a service account and download its JSON key. In Play Console, open Users and permissions and invite the service account's email with permission to view app information. Paste the JSON below.",
      hint: "The key stays in your Keychain. It is saved in your Keychain once the connection works.",
    },
    {
      provider: "github",
      where:
        "In GitHub, open Settings \u2192 Developer settings \u2192 Personal access tokens and create a fine-grained token. Give it read access to Actions and Metadata on the repositories to watch.",
      hint: "Read-only access is enough. It is saved in your Keychain once the connection works.",
    },
  ])("$provider says where the token comes from and where it is kept", ({ provider, where, hint }) => {
    installFakeBridge({});
    const nav = { push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() };
    render(
      <PageProvider client={createQueryClient()}>
        <ConnectScreen nav={nav} provider={provider} />
      </PageProvider>,
    );
    expect(screen.getByText(where)).toBeTruthy();
    expect(screen.getByText(hint)).toBeTruthy();
  });
});

describe("ConnectScreen while a press waits", () => {
  const acme = { key: "acme-inc", name: "Acme Inc" };
  const side = { key: "side-project", name: "Side Project" };
  const empty: Config = { interval_secs: 60, notifications: true, account: [], project: [], service: [] };

  it.each([
    {
      way: "Enter twice in the token field",
      command: "discover" as const,
      found: [acme],
      askTwice: async () => {
        const field = screen.getByLabelText("API token");
        await act(async () => {
          for (let i = 0; i < 2; i++) {
            field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
          }
        });
      },
    },
    {
      way: "a found organization pressed twice",
      command: "add_account" as const,
      found: [acme, side],
      askTwice: async () => {
        fireEvent.click(screen.getByRole("button", { name: "Connect" }));
        const row = await screen.findByRole("button", { name: /Acme Inc/ });
        await act(async () => {
          row.click();
          row.click();
        });
      },
    },
  ])("$way before the page draws again sends $command once", async ({ command, found, askTwice }) => {
    const bridge = installFakeBridge({ get_config: () => empty, discover: () => found, add_account: () => null });
    const nav = { push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() };
    render(
      <PageProvider client={createQueryClient()}>
        <ConnectScreen nav={nav} provider="buildkite" />
      </PageProvider>,
    );
    typeInto("API token", "bkua_token");
    const release = bridge.hold(command);
    await askTwice();
    const sent = () => bridge.calls.filter((call) => call.command === command);
    expect(sent()).toHaveLength(1);

    release();
    await waitFor(() => expect(nav.home).toHaveBeenCalledOnce());
    expect(sent()).toHaveLength(1);
  });
});
