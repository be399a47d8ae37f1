// @vitest-environment jsdom
import { onlineManager, type QueryClient } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fake_bridge";
import { errorText } from "./bridge";
import { configKey } from "./keys";
import { PageProvider } from "./page_context";
import { useConfig, useConfigActions, useStatuses } from "./queries";
import { createQueryClient } from "./query_client";
import type { Config, ServiceStatus } from "./types";

const record = (name: string): ServiceStatus => ({
  id: name,
  name,
  project: null,
  account: null,
  level: "ok",
  detail: "",
  url: null,
  checked_at: 1,
});

function StatusNames() {
  const statuses = useStatuses();
  return <p>{(statuses.data ?? []).map((s) => s.name).join(",") || "none"}</p>;
}

afterEach(() => {
  onlineManager.setOnline(true);
  delete window.__quorvel;
});

describe("useStatuses", () => {
  it("reads the list once, then takes every event's list whole", async () => {
    const bridge = installFakeBridge({ get_statuses: () => [record("a")] });
    render(
      <PageProvider client={createQueryClient()}>
        <StatusNames />
      </PageProvider>,
    );
    await screen.findByText("a");
    act(() => bridge.emit("statuses", [record("b"), record("c")]));
    await screen.findByText("b,c");
    act(() => bridge.emit("statuses", []));
    await screen.findByText("none");
    expect(bridge.calls.filter((c) => c.command === "get_statuses")).toHaveLength(1);
  });
});

describe("commands are local", () => {
  it("reads the configuration while the browser reports being offline", async () => {
    onlineManager.setOnline(false);
    const config: Config = { interval_secs: 300, notifications: true, account: [], project: [], service: [] };
    installFakeBridge({ get_config: () => config });
    function Interval() {
      return <p>{useConfig().data?.interval_secs ?? "nothing"}</p>;
    }
    render(
      <PageProvider client={createQueryClient()}>
        <Interval />
      </PageProvider>,
    );
    await screen.findByText("300");
  });
});

type ConfigActions = ReturnType<typeof useConfigActions>;

/** The configuration actions of a component that shows no configuration, as the connect screen. */
function renderActions(client: QueryClient): ConfigActions {
  let actions: ConfigActions | undefined;
  function Actions() {
    actions = useConfigActions();
    return null;
  }
  render(
    <PageProvider client={client}>
      <Actions />
    </PageProvider>,
  );
  return actions!;
}

describe("useConfigActions", () => {
  it("a refused save leaves the page's copy as the core has it, with the core's text", async () => {
    const config: Config = { interval_secs: 60, notifications: true, account: [], project: [], service: [] };
    installFakeBridge({
      get_config: () => config,
      save_config: () => {
        throw "could not write services.toml";
      },
    });
    const client = createQueryClient();
    let actions: ReturnType<typeof useConfigActions> | undefined;
    function Probe() {
      actions = useConfigActions();
      return <p>{useConfig().data?.interval_secs ?? "nothing"}</p>;
    }
    render(
      <PageProvider client={client}>
        <Probe />
      </PageProvider>,
    );
    await screen.findByText("60");
    let failure: unknown;
    await act(() => actions!.commit((c) => ({ ...c, interval_secs: 30 })).catch((f) => (failure = f)));
    expect(failure).toBe("could not write services.toml");
    await waitFor(() => expect(client.getQueryData(configKey)).toEqual(config));
  });

  it("adding an account reads the configuration and the token answers again", async () => {
    let accounts: Config["account"] = [];
    const bridge = installFakeBridge({
      get_config: () => ({ interval_secs: 60, notifications: true, account: accounts, project: [], service: [] }),
      add_account: ({ account }) => {
        accounts = [account as Config["account"][number]];
        return null;
      },
    });
    let actions: ReturnType<typeof useConfigActions> | undefined;
    function Probe() {
      actions = useConfigActions();
      return <p>{useConfig().data?.account.map((a) => a.name).join(",") || "no accounts"}</p>;
    }
    render(
      <PageProvider client={createQueryClient()}>
        <Probe />
      </PageProvider>,
    );
    await screen.findByText("no accounts");
    await act(() => actions!.addAccount({ id: "github-1", name: "Me", kind: "github", login: "me" }, " tok "));
    await screen.findByText("Me");
    expect(bridge.calls.find((c) => c.command === "add_account")?.args).toEqual({
      account: { id: "github-1", name: "Me", kind: "github", login: "me" },
      token: " tok ",
    });
  });

  it("has the new account in the cache when adding it ends, also with no screen showing the configuration", async () => {
    const empty: Config = { interval_secs: 60, notifications: true, account: [], project: [], service: [] };
    let accounts: Config["account"] = [];
    installFakeBridge({
      get_config: () => ({ ...empty, account: accounts }),
      add_account: ({ account }) => {
        accounts = [account as Config["account"][number]];
        return null;
      },
    });
    const client = createQueryClient();
    client.setQueryData(configKey, empty);
    const actions = renderActions(client);
    await act(() => actions.addAccount({ id: "github-1", name: "Me", kind: "github", login: "me" }, "tok"));
    expect(client.getQueryData<Config>(configKey)?.account.map((a) => a.id)).toEqual(["github-1"]);
  });
});

describe("saves made while an account command waits on the keyring", () => {
  const work = { id: "github-1", name: "Work", kind: "github", login: "me" };
  const before: Config = {
    interval_secs: 60,
    notifications: true,
    account: [work],
    project: [{ id: "p1", name: "Web" }],
    service: [{ name: "repo", project: "p1", kind: "github", account: "github-1", repo: "me/repo" }],
  };
  const withoutWork: Config = { ...before, account: [], service: [] };
  const side = { id: "gitlab-1", name: "Side", kind: "gitlab", login: "me" };
  const keyringText =
    "Couldn't access platform secure storage: the keyring's password prompt was cancelled. Try again to be asked once more.";

  it.each([
    {
      name: "removing an account",
      command: "remove_account" as const,
      start: (actions: ConfigActions) => actions.removeAccount("github-1"),
      written: withoutWork,
      refusal: "",
    },
    {
      name: "removing an account whose token the keyring keeps",
      command: "remove_account" as const,
      start: (actions: ConfigActions) => actions.removeAccount("github-1"),
      written: withoutWork,
      refusal: keyringText,
    },
    {
      name: "adding an account",
      command: "add_account" as const,
      start: (actions: ConfigActions) => actions.addAccount(side, "tok"),
      written: { ...before, account: [work, side] },
      refusal: "",
    },
  ])("$name: the save waits, then goes onto the configuration read again", async ({ command, start, written, refusal }) => {
    let held = before;
    const answer = () => {
      held = written;
      if (refusal) throw refusal;
      return null;
    };
    const bridge = installFakeBridge({
      get_config: () => held,
      save_config: ({ config }) => {
        held = config;
        return null;
      },
      [command]: answer,
    });
    const client = createQueryClient();
    client.setQueryData(configKey, before);
    const actions = renderActions(client);

    const release = bridge.hold(command);
    const commandEnded = start(actions).then(() => "", errorText);
    const saved = actions.commit((c) => ({ ...c, interval_secs: 300 }));
    expect(client.getQueryData<Config>(configKey)?.interval_secs).toBe(300);
    await waitFor(() => expect(bridge.calls.map((c) => c.command)).toEqual([command]));
    release();

    await saved;
    expect(await commandEnded).toBe(refusal);
    expect(bridge.calls.map((c) => c.command)).toEqual([command, "get_config", "save_config"]);
    expect(held).toEqual({ ...written, interval_secs: 300 });
    expect(client.getQueryData(configKey)).toEqual(held);
  });
});
