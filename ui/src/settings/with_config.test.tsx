// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageProvider } from "../core/page_context";
import { createQueryClient } from "../core/query_client";
import { installFakeBridge } from "../testing/fake_bridge";
import { WithConfig } from "./with_config";

afterEach(() => {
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
});
