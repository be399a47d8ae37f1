// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageProvider } from "../core/page_context";
import { createQueryClient } from "../core/query_client";
import type { Config } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { SettingsRoot } from "./settings_root";

afterEach(() => {
  cleanup();
  delete window.__quorvel;
  vi.restoreAllMocks();
});

describe("SettingsRoot", () => {
  it("brings the text of a refused save at the bottom of the screen into view", async () => {
    const config: Config = { interval_secs: 60, notifications: true, account: [], project: [], service: [] };
    installFakeBridge({
      get_config: () => config,
      save_config: () => {
        throw "could not write services.toml";
      },
    });
    // jsdom lays nothing out: record which elements were asked to come into view.
    const shown: Element[] = [];
    vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element) {
      shown.push(this);
    });
    render(
      <PageProvider client={createQueryClient()}>
        <SettingsRoot nav={{ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() }} onClose={vi.fn()} />
      </PageProvider>,
    );
    fireEvent.click(await screen.findByRole("switch", { name: "Notify when something fails" }));
    const error = await screen.findByText("could not write services.toml");
    expect(shown).toContain(error);
  });
});
