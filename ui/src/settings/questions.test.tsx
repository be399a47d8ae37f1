// @vitest-environment jsdom
// When the settings screens ask the core whether a token is stored and what an account offers.
import { onlineManager, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CommandName } from "../core/bridge";
import { tokenKey } from "../core/keys";
import { PageProvider } from "../core/page_context";
import { useStatuses } from "../core/queries";
import { createQueryClient } from "../core/query_client";
import type { Config, RemoteItem } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { AccountScreen } from "./account_screen";
import { PickScreen } from "./pick_screen";
import { ReplaceTokenScreen } from "./replace_token_screen";
import { SettingsRoot } from "./settings_root";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  onlineManager.setOnline(true);
  delete window.__quorvel;
});

const locked =
  "Couldn't access platform secure storage: the keyring is locked. Unlock it with its password, then try again.";

const config: Config = {
  interval_secs: 60,
  notifications: true,
  account: [{ id: "netlify-1a2b3c4d", name: "Work", kind: "netlify" }],
  project: [{ id: "project-1", name: "Web" }],
  service: [{ name: "Site", project: "project-1", kind: "netlify", account: "netlify-1a2b3c4d", site_id: "site-1" }],
};

const nav = () => ({ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() });

/** Lets the page run what it has queued: the query cache starts its questions a task later. */
const tasksQueued = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

/** The popover shown again: the page becomes visible, which the query cache takes as a focus. */
async function pageShown() {
  act(() => void window.dispatchEvent(new Event("visibilitychange")));
  await tasksQueued();
}

/** The network gone or back, as the browser reports it. */
async function networkOnline(online: boolean) {
  act(() => onlineManager.setOnline(online));
  await tasksQueued();
}

/** The page with its status list, which hears every cycle's "statuses" event, and one screen. */
function openPage(screenElement: () => ReactNode) {
  const client = createQueryClient();
  const StatusList = () => {
    useStatuses();
    return null;
  };
  const page = (shown: ReactNode) => (
    <PageProvider client={client}>
      <StatusList />
      {shown}
    </PageProvider>
  );
  const { rerender } = render(page(screenElement()));
  return {
    client,
    close: () => rerender(page(null)),
    reopen: () => rerender(page(screenElement())),
  };
}

const asked = (bridge: ReturnType<typeof installFakeBridge>, command: CommandName) =>
  bridge.calls.filter((call) => call.command === command).length;

const tokenScreens = [
  {
    name: "the settings' account row",
    screen: () => <SettingsRoot nav={nav()} onClose={vi.fn()} />,
    stored: "Netlify \u00b7 Connected",
    missing: "Netlify \u00b7 Token missing",
  },
  {
    name: "the account's Token row",
    screen: () => <AccountScreen nav={nav()} id="netlify-1a2b3c4d" />,
    stored: "Saved in your Keychain",
    missing: "Missing",
  },
];

/** The core of a page whose account has a token exactly when `hasToken` says so. */
function installTokenBridge(hasToken: () => boolean) {
  return installFakeBridge({
    get_config: () => config,
    get_statuses: () => [],
    check_update: () => ({ current: "1.0.0", available: null }),
    has_token: hasToken,
  });
}

describe("whether a token is stored", () => {
  it.each(tokenScreens)(
    "$name asks afresh when it opens and when the page shows again, the old answer shown meanwhile",
    async ({ screen: tokenScreen, stored, missing }) => {
      let hasToken = false;
      const bridge = installTokenBridge(() => hasToken);
      const page = openPage(tokenScreen);
      await screen.findByText(missing);
      page.close();

      // Stored while the screen was closed.
      hasToken = true;
      let release = bridge.hold("has_token");
      page.reopen();
      await waitFor(() => expect(asked(bridge, "has_token")).toBe(2));
      expect(screen.getByText(missing)).toBeTruthy();
      release();
      await screen.findByText(stored);

      // Deleted while the page was hidden.
      hasToken = false;
      release = bridge.hold("has_token");
      await pageShown();
      await waitFor(() => expect(asked(bridge, "has_token")).toBe(3));
      expect(screen.getByText(stored)).toBeTruthy();
      release();
      await screen.findByText(missing);
    },
  );

  it.each(tokenScreens)("$name asks afresh when the network comes back", async ({ screen: tokenScreen, stored, missing }) => {
    let hasToken = false;
    const bridge = installTokenBridge(() => hasToken);
    openPage(tokenScreen);
    await screen.findByText(missing);

    // Stored while the network was gone.
    await networkOnline(false);
    hasToken = true;
    await networkOnline(true);
    await screen.findByText(stored);
    expect(asked(bridge, "has_token")).toBe(2);
  });

  it.each([
    { before: "no answer", first: () => Promise.reject(locked), shown: "WorkNetlify" },
    { before: "a stored token", first: () => Promise.resolve(true), shown: "WorkNetlify \u00b7 Connected" },
  ])("a read that fails after $before leaves the account row with the provider alone", async ({ first, shown }) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let answer = first;
    installFakeBridge({
      get_config: () => config,
      get_statuses: () => [],
      check_update: () => ({ current: "1.0.0", available: null }),
      has_token: () => answer() as unknown as boolean,
    });
    const page = openPage(() => <SettingsRoot nav={nav()} onClose={vi.fn()} />);
    const row = () => screen.getByRole("button", { name: /^Work/ }).textContent;
    await waitFor(() => expect(row()).toBe(shown));
    answer = () => Promise.reject(locked);
    page.close();
    page.reopen();
    await failedForGood(page.client, tokenKey("netlify-1a2b3c4d"));
    expect(row()).toBe("WorkNetlify");
  });

  it("reads the answer again once a new token is stored on the Replace Token screen", async () => {
    let stored = false;
    installFakeBridge({
      get_config: () => config,
      get_statuses: () => [],
      has_token: () => {
        if (!stored) throw locked;
        return true;
      },
      set_token: () => {
        stored = true;
        return null;
      },
    });
    const replaceNav = nav();
    let shown: ReactNode = <AccountScreen nav={nav()} id="netlify-1a2b3c4d" />;
    const page = openPage(() => shown);
    await screen.findByText(locked);

    page.close();
    shown = <ReplaceTokenScreen nav={replaceNav} id="netlify-1a2b3c4d" />;
    page.reopen();
    fireEvent.change(await screen.findByLabelText("New API token"), { target: { value: "nfp_new" } });
    fireEvent.click(screen.getByRole("button", { name: "Replace" }));
    await waitFor(() => expect(replaceNav.pop).toHaveBeenCalledOnce());

    page.close();
    shown = <AccountScreen nav={nav()} id="netlify-1a2b3c4d" />;
    page.reopen();
    await screen.findByText("Saved in your Keychain");
  });
});

/** Lets the query library's tries again run out (1, 2 and 4 seconds apart) until the query failed. */
async function failedForGood(client: QueryClient, queryKey: QueryKey) {
  await waitFor(() => expect(client.isFetching({ queryKey })).toBe(1));
  while (client.getQueryState(queryKey)?.status !== "error") await act(() => vi.advanceTimersByTimeAsync(500));
}

const marketing: RemoteItem = { id: "site-2", name: "Marketing site", environment_id: null, environment_name: null };
const docs: RemoteItem = { id: "site-3", name: "Docs site", environment_id: null, environment_name: null };
const pickScreen = () => <PickScreen nav={nav()} projectId="project-1" accountId="netlify-1a2b3c4d" />;

describe("what an account offers", () => {
  it("asks again after a failure only on Try Again or when the screen opens again", async () => {
    let listing: () => RemoteItem[] = () => {
      throw locked;
    };
    const bridge = installFakeBridge({
      get_config: () => config,
      get_statuses: () => [],
      list_remote: () => listing(),
    });
    const page = openPage(pickScreen);
    await screen.findByText(locked);
    expect(page.client.isFetching()).toBe(0);

    // A cycle ends, the page is shown again, the network comes back: nothing asks by itself.
    act(() => bridge.emit("statuses", []));
    await tasksQueued();
    await pageShown();
    await networkOnline(false);
    await networkOnline(true);
    expect(page.client.isFetching()).toBe(0);
    expect(asked(bridge, "list_remote")).toBe(1);

    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await waitFor(() => expect(asked(bridge, "list_remote")).toBe(2));
    await waitFor(() => expect(page.client.isFetching()).toBe(0));
    expect(screen.getByText(locked)).toBeTruthy();
    expect(asked(bridge, "list_remote")).toBe(2);

    page.close();
    listing = () => [marketing];
    page.reopen();
    await screen.findByText("Marketing site");
    expect(asked(bridge, "list_remote")).toBe(3);
  });

  it("keeps an answer for 30 seconds, then shows it while asking again", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let rows = [marketing];
    const bridge = installFakeBridge({ get_config: () => config, get_statuses: () => [], list_remote: () => rows });
    const page = openPage(pickScreen);
    await screen.findByText("Marketing site");
    page.close();
    page.reopen();
    await screen.findByText("Marketing site");
    expect(asked(bridge, "list_remote")).toBe(1);

    page.close();
    await act(() => vi.advanceTimersByTimeAsync(30_001));
    rows = [marketing, docs];
    const release = bridge.hold("list_remote");
    page.reopen();
    await waitFor(() => expect(asked(bridge, "list_remote")).toBe(2));
    expect(screen.getByText("Marketing site")).toBeTruthy();
    expect(screen.queryByText("Docs site")).toBeNull();
    release();
    await screen.findByText("Docs site");
  });

  it("shows a later failure with Try Again and the rows of the answer before it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let listing: () => RemoteItem[] = () => [marketing];
    installFakeBridge({ get_config: () => config, get_statuses: () => [], list_remote: () => listing() });
    const page = openPage(pickScreen);
    await screen.findByText("Marketing site");
    page.close();
    await act(() => vi.advanceTimersByTimeAsync(30_001));
    listing = () => {
      throw locked;
    };
    page.reopen();
    await screen.findByText(locked);
    expect(screen.getByRole("button", { name: "Try Again" })).toBeTruthy();
    expect(screen.getByText("Marketing site")).toBeTruthy();
  });
});
