// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageProvider } from "../core/page_context";
import { createQueryClient } from "../core/query_client";
import type { Config } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { ReplaceTokenScreen } from "./replace_token_screen";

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

/** Types a token and presses Enter in the field `times` times before the page draws again. */
async function enterToken(times: number) {
  const field = await screen.findByLabelText("New API token");
  fireEvent.change(field, { target: { value: "nfp_new" } });
  await act(async () => {
    for (let i = 0; i < times; i++) {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    }
  });
}

describe("ReplaceTokenScreen", () => {
  it.each([
    { way: "Enter twice before the page draws the busy button", enterAgain: () => enterToken(2) },
    {
      way: "Enter on the screen opened again",
      enterAgain: async (reopen: () => void) => {
        await enterToken(1);
        reopen();
        await enterToken(1);
      },
    },
  ])("sends one change while the keyring holds it: $way", async ({ enterAgain }) => {
    const bridge = installFakeBridge({ get_config: () => config, set_token: () => null });
    const release = bridge.hold("set_token");
    const nav = { push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() };
    const client = createQueryClient();
    const screenOpened = (key: number) => (
      <PageProvider client={client}>
        <ReplaceTokenScreen key={key} nav={nav} id="netlify-1a2b3c4d" />
      </PageProvider>
    );
    const { rerender } = render(screenOpened(1));

    await enterAgain(() => rerender(screenOpened(2)));
    const sent = () => bridge.calls.filter((call) => call.command === "set_token");
    expect(sent()).toHaveLength(1);
    expect(screen.getByRole("button", { name: /Replace/ }).getAttribute("aria-disabled")).toBe("true");

    release();
    await waitFor(() => expect(nav.pop).toHaveBeenCalledOnce());
    expect(sent()).toEqual([{ command: "set_token", args: { account: "netlify-1a2b3c4d", token: "nfp_new" } }]);
  });
});
