// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageProvider } from "../core/page_context";
import { createQueryClient } from "../core/query_client";
import type { Config } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { WithConfig } from "./with_config";

afterEach(() => {
  cleanup();
  delete window.__quorvel;
});

describe("WithConfig", () => {
  it("shows why the configuration can't be read, with a working Back", async () => {
    installFakeBridge({
      get_config: () => {
        throw "services.toml: line 3: expected a value";
      },
    });
    const onBack = vi.fn();
    render(
      <PageProvider client={createQueryClient()}>
        <WithConfig onBack={onBack}>{() => <p>drawn</p>}</WithConfig>
      </PageProvider>,
    );
    await screen.findByText("services.toml: line 3: expected a value");
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(onBack).toHaveBeenCalledOnce();
    expect(screen.queryByText("drawn")).toBeNull();
  });

  it("keeps a working Back when the screen's subject is gone", async () => {
    const config: Config = { interval_secs: 60, notifications: true, account: [], project: [], service: [] };
    installFakeBridge({ get_config: () => config });
    const onBack = vi.fn();
    const drawAccount = vi.fn((read: Config) => (read.account.length > 0 ? <p>drawn</p> : null));
    render(
      <PageProvider client={createQueryClient()}>
        <WithConfig onBack={onBack}>{drawAccount}</WithConfig>
      </PageProvider>,
    );
    await waitFor(() => expect(drawAccount).toHaveBeenCalled());
    screen.getByRole("heading", { name: "Settings" });
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(onBack).toHaveBeenCalledOnce();
  });
});
