// @vitest-environment jsdom
import type { QueryClient } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CommandName } from "../core/bridge";
import { PageProvider } from "../core/page_context";
import { useStatuses } from "../core/queries";
import { createQueryClient } from "../core/query_client";
import type { Config } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { AccountScreen } from "./account_screen";
import { PickScreen } from "./pick_screen";
import { ReplaceTokenScreen } from "./replace_token_screen";
import { SettingsRoot } from "./settings_root";

afterEach(() => {
  cleanup();
  delete window.__quorvel;
});

const locked =
  "Couldn't access platform secure storage: the keyring is locked. Unlock it with its password, then try again.";

const config: Config = {
  interval_secs: 60,
  notifications: true,
  account: [{ id: "netlify-1a2b3c4d", name: "Work", kind: "netlify" }],
  project: [{ id: "project-1", name: "Web" }],
  service: [],
};

const nav = () => ({ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() });

/** The popover shown again: the page becomes visible, which the query cache takes as a focus. */
const popoverShown = () => act(() => void window.dispatchEvent(new Event("visibilitychange")));

describe("a locked keyring", () => {
  it.each<{ name: string; command: CommandName; screen: () => ReactNode; shown: string }>([
    {
      name: "the settings' account row",
      command: "has_token",
      screen: () => <SettingsRoot nav={nav()} onClose={vi.fn()} />,
      shown: `Netlify \u00b7 ${locked}`,
    },
    {
      name: "the account's Token row",
      command: "has_token",
      screen: () => <AccountScreen nav={nav()} id="netlify-1a2b3c4d" />,
      shown: locked,
    },
    {
      name: "the list to pick from",
      command: "list_remote",
      screen: () => <PickScreen nav={nav()} projectId="project-1" accountId="netlify-1a2b3c4d" />,
      shown: locked,
    },
  ])("$name says so, and $command is not asked again by itself", async ({ command, screen: shownScreen, shown }) => {
    const bridge = installFakeBridge({
      get_config: () => config,
      check_update: () => ({ current: "1.0.0", available: null }),
      [command]: () => {
        throw locked;
      },
    });
    const client = createQueryClient();
    const page = () => <PageProvider client={client}>{shownScreen()}</PageProvider>;
    const { unmount } = render(page());
    await screen.findByText(shown);
    // Settled on the first answer: no try again is waiting.
    expect(client.isFetching()).toBe(0);

    popoverShown();
    unmount();
    render(page());
    await screen.findByText(shown);
    popoverShown();
    expect(bridge.calls.filter((call) => call.command === command)).toHaveLength(1);
  });

  it("asks again once a new token is stored, and shows the answer", async () => {
    let stored = false;
    installFakeBridge({
      get_config: () => config,
      has_token: () => {
        if (!stored) throw locked;
        return true;
      },
      set_token: () => {
        stored = true;
        return null;
      },
    });
    const client = createQueryClient();
    const account = render(
      <PageProvider client={client}>
        <AccountScreen nav={nav()} id="netlify-1a2b3c4d" />
      </PageProvider>,
    );
    await screen.findByText(locked);
    account.unmount();

    const replaceNav = nav();
    const replace = render(
      <PageProvider client={client}>
        <ReplaceTokenScreen nav={replaceNav} id="netlify-1a2b3c4d" />
      </PageProvider>,
    );
    fireEvent.change(await screen.findByLabelText("New API token"), { target: { value: "nfp_new" } });
    fireEvent.click(screen.getByRole("button", { name: "Replace" }));
    await waitFor(() => expect(replaceNav.pop).toHaveBeenCalledOnce());
    replace.unmount();

    render(
      <PageProvider client={client}>
        <AccountScreen nav={nav()} id="netlify-1a2b3c4d" />
      </PageProvider>,
    );
    await screen.findByText("Saved in your keyring");
  });

  /** The page's status list, which hears every cycle's "statuses" event. */
  function renderStatusList(client: QueryClient) {
    const StatusList = () => {
      useStatuses();
      return null;
    };
    render(
      <PageProvider client={client}>
        <StatusList />
      </PageProvider>,
    );
  }

  const cycleEnded = (bridge: ReturnType<typeof installFakeBridge>) => act(() => bridge.emit("statuses", []));

  const withItem: Config = {
    ...config,
    service: [{ name: "Site", project: "project-1", kind: "netlify", account: "netlify-1a2b3c4d", site: "site-1" }],
  };

  it.each<{ name: string; command: CommandName; screen: () => ReactNode; answer: unknown; shown: string }>([
    {
      name: "the account's Token row",
      command: "has_token",
      screen: () => <AccountScreen nav={nav()} id="netlify-1a2b3c4d" />,
      answer: true,
      shown: "Saved in your keyring",
    },
    {
      name: "the list to pick from",
      command: "list_remote",
      screen: () => <PickScreen nav={nav()} projectId="project-1" accountId="netlify-1a2b3c4d" />,
      answer: [{ id: "site-1", name: "Marketing site", environment_id: null, environment_name: null }],
      shown: "Marketing site",
    },
  ])(
    "$name asks $command once more after each cycle, which read the account's token, and shows the answer",
    async ({ command, screen: shownScreen, answer, shown }) => {
      let unlocked = false;
      const bridge = installFakeBridge({
        get_config: () => withItem,
        get_statuses: () => [],
        [command]: () => {
          if (!unlocked) throw locked;
          return answer;
        },
      });
      const asked = () => bridge.calls.filter((call) => call.command === command).length;
      const client = createQueryClient();
      renderStatusList(client);
      const open = () => render(<PageProvider client={client}>{shownScreen()}</PageProvider>);
      const first = open();
      await screen.findByText(locked);

      // Closed during the cycle, the screen asks when it opens again.
      first.unmount();
      cycleEnded(bridge);
      expect(asked()).toBe(1);
      open();
      await screen.findByText(locked);
      expect(asked()).toBe(2);

      unlocked = true;
      cycleEnded(bridge);
      await screen.findByText(shown);
      cycleEnded(bridge);
      expect(client.isFetching()).toBe(0);
      expect(asked()).toBe(3);
    },
  );

  it("keeps a failed question of an account no item names while its screen shows, and asks when it opens again", async () => {
    const bridge = installFakeBridge({
      get_config: () => config,
      get_statuses: () => [],
      has_token: () => {
        throw locked;
      },
    });
    const asked = () => bridge.calls.filter((call) => call.command === "has_token").length;
    const client = createQueryClient();
    renderStatusList(client);
    const page = () => (
      <PageProvider client={client}>
        <AccountScreen nav={nav()} id="netlify-1a2b3c4d" />
      </PageProvider>
    );
    const first = render(page());
    await screen.findByText(locked);
    cycleEnded(bridge);
    expect(asked()).toBe(1);

    first.unmount();
    const second = render(page());
    await screen.findByText(locked);
    expect(asked()).toBe(1);

    second.unmount();
    cycleEnded(bridge);
    render(page());
    await screen.findByText(locked);
    expect(asked()).toBe(2);
  });
});
