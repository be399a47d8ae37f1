// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageProvider } from "../core/page_context";
import { createQueryClient } from "../core/query_client";
import type { Config } from "../core/types";
import { installFakeBridge } from "../testing/fake_bridge";
import { AddCheckScreen } from "./add_check_screen";
import { ItemScreen } from "./item_screen";

afterEach(() => {
  cleanup();
  delete window.__quorvel;
});

const config: Config = {
  interval_secs: 60,
  notifications: true,
  account: [],
  project: [{ id: "project-1", name: "App" }],
  service: [
    { name: "Database", project: "project-1", kind: "tcp", host: "db.example.com", port: "5432" },
    { name: "Site DNS", project: "project-1", kind: "dns", host: "example.com" },
    { name: "Shell", project: "project-1", kind: "tcp", host: "ssh.example.com", port: "+22" },
    { name: "Closed port", project: "project-1", kind: "tcp", host: "db.example.com", port: "0" },
  ],
};

const nav = () => ({ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() });

function showWithConfig(screenElement: React.ReactNode) {
  installFakeBridge({ get_config: () => config, save_config: () => null });
  render(<PageProvider client={createQueryClient()}>{screenElement}</PageProvider>);
}

const type = (label: string, text: string) => fireEvent.change(screen.getByLabelText(label), { target: { value: text } });

describe("a check's required values", () => {
  it.each([
    { item: "Database", field: "Port", text: "", enabled: false },
    { item: "Database", field: "Port", text: "   ", enabled: false },
    { item: "Database", field: "Port", text: "http", enabled: false },
    { item: "Database", field: "Port", text: "65536", enabled: false },
    { item: "Database", field: "Port", text: "54.3", enabled: false },
    { item: "Database", field: "Port", text: "-22", enabled: false },
    { item: "Database", field: "Port", text: "22a", enabled: false },
    { item: "Database", field: "Port", text: "8 080", enabled: false },
    { item: "Database", field: "Port", text: "+", enabled: false },
    { item: "Database", field: "Port", text: " 6543 ", enabled: true },
    { item: "Database", field: "Port", text: "0", enabled: true },
    { item: "Database", field: "Port", text: "+0443", enabled: true },
    { item: "Database", field: "Port", text: "065535", enabled: true },
    { item: "Database", field: "Host", text: "", enabled: false },
    { item: "Site DNS", field: "Name", text: "", enabled: false },
    { item: "Site DNS", field: "Name", text: "www.example.com", enabled: true },
  ])("$item: $field set to $text enables Update: $enabled", async ({ item, field, text, enabled }) => {
    showWithConfig(<ItemScreen nav={nav()} index={config.service.findIndex((s) => s.name === item)} />);
    await screen.findByRole("heading", { name: item });
    // The item's own Name field comes first; a DNS check's host is also labelled "Name".
    const fields = screen.getAllByLabelText(field);
    fireEvent.change(fields.at(-1)!, { target: { value: text } });
    expect(screen.getByRole("button", { name: "Update" }).hasAttribute("disabled")).toBe(!enabled);
  });

  // Ports written into the file by hand that the check accepts: renaming such an item is an update.
  it.each(["Shell", "Closed port"])("%s can be renamed", async (item) => {
    showWithConfig(<ItemScreen nav={nav()} index={config.service.findIndex((s) => s.name === item)} />);
    await screen.findByRole("heading", { name: item });
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: `${item} (renamed)` } });
    expect(screen.getByRole("button", { name: "Update" }).hasAttribute("disabled")).toBe(false);
  });

  it.each([
    { port: "5432", enabled: true },
    { port: "+22", enabled: true },
    { port: "65535", enabled: true },
    { port: "99999", enabled: false },
    { port: "db", enabled: false },
  ])("a new TCP check with port $port can be added: $enabled", async ({ port, enabled }) => {
    showWithConfig(<AddCheckScreen nav={nav()} projectId="project-1" kind="tcp" />);
    await screen.findByRole("heading", { name: "TCP port" });
    type("Name", "Database");
    type("Host", "db.example.com");
    type("Port", port);
    expect(screen.getByRole("button", { name: "Add" }).hasAttribute("disabled")).toBe(!enabled);
  });
});
