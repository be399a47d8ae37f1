// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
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
    { name: "Mail", project: "project-1", kind: "tcp", host: "mail.example.com", port: "imap" },
    { name: "Past the range", project: "project-1", kind: "tcp", host: "db.example.com", port: "70000" },
  ],
};

const nav = () => ({ push: vi.fn(), pop: vi.fn(), replace: vi.fn(), home: vi.fn() });

function showWithConfig(screenElement: React.ReactNode) {
  const bridge = installFakeBridge({ get_config: () => config, save_config: () => null });
  render(<PageProvider client={createQueryClient()}>{screenElement}</PageProvider>);
  return bridge;
}

/** The configurations the screen sent, once it has sent one. */
async function savedConfigs(bridge: ReturnType<typeof installFakeBridge>): Promise<Config[]> {
  const saves = () => bridge.calls.filter((c) => c.command === "save_config").map((c) => c.args.config as Config);
  await waitFor(() => expect(saves()).not.toHaveLength(0));
  return saves();
}

const type = (label: string, text: string) => fireEvent.change(screen.getByLabelText(label), { target: { value: text } });

// The check reads its own settings and reports what it cannot use: the page holds an item back
// only while a required value is empty, whatever the text.
describe("a check's required values", () => {
  it.each([
    { item: "Database", field: "Port", text: "", enabled: false },
    { item: "Database", field: "Port", text: "   ", enabled: false },
    { item: "Database", field: "Port", text: "http", enabled: true },
    { item: "Database", field: "Port", text: "65536", enabled: true },
    { item: "Database", field: "Port", text: "54.3", enabled: true },
    { item: "Database", field: "Port", text: "-22", enabled: true },
    { item: "Database", field: "Port", text: "22a", enabled: true },
    { item: "Database", field: "Port", text: "8 080", enabled: true },
    { item: "Database", field: "Port", text: "+", enabled: true },
    { item: "Database", field: "Port", text: " 6543 ", enabled: true },
    { item: "Database", field: "Port", text: "0", enabled: true },
    { item: "Database", field: "Port", text: "+0443", enabled: true },
    { item: "Database", field: "Port", text: "065535", enabled: true },
    { item: "Database", field: "Host", text: "", enabled: false },
    { item: "Database", field: "Host", text: " \t ", enabled: false },
    { item: "Site DNS", field: "Name", text: "", enabled: false },
    { item: "Site DNS", field: "Name", text: "www.example.com", enabled: true },
    { item: "Mail", field: "Port", text: "", enabled: false },
  ])("$item: $field set to $text enables Update: $enabled", async ({ item, field, text, enabled }) => {
    showWithConfig(<ItemScreen nav={nav()} index={config.service.findIndex((s) => s.name === item)} />);
    await screen.findByRole("heading", { name: item });
    // The item's own Name field comes first; a DNS check's host is also labelled "Name".
    const fields = screen.getAllByLabelText(field);
    fireEvent.change(fields.at(-1)!, { target: { value: text } });
    expect(screen.getByRole("button", { name: "Update" }).hasAttribute("disabled")).toBe(!enabled);
  });

  it.each([
    { item: "Database", name: "", enabled: false },
    { item: "Database", name: "  ", enabled: false },
    { item: "Database", name: "Primary database", enabled: true },
  ])("$item renamed to $name enables Update: $enabled", async ({ item, name, enabled }) => {
    showWithConfig(<ItemScreen nav={nav()} index={config.service.findIndex((s) => s.name === item)} />);
    await screen.findByRole("heading", { name: item });
    fireEvent.change(screen.getAllByLabelText("Name")[0]!, { target: { value: name } });
    expect(screen.getByRole("button", { name: "Update" }).hasAttribute("disabled")).toBe(!enabled);
  });

  // Ports written into the file by hand, whether the check takes them or not: renaming such an
  // item is an update, and the port goes back as it was.
  it.each([
    { item: "Shell", port: "+22" },
    { item: "Closed port", port: "0" },
    { item: "Mail", port: "imap" },
    { item: "Past the range", port: "70000" },
  ])("$item (port $port) can be renamed and updated", async ({ item, port }) => {
    const bridge = showWithConfig(<ItemScreen nav={nav()} index={config.service.findIndex((s) => s.name === item)} />);
    await screen.findByRole("heading", { name: item });
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: `${item} (renamed)` } });
    const update = screen.getByRole("button", { name: "Update" });
    expect(update.hasAttribute("disabled")).toBe(false);
    fireEvent.click(update);
    const [saved] = await savedConfigs(bridge);
    expect(saved!.service.find((s) => s.name === `${item} (renamed)`)).toMatchObject({ kind: "tcp", port });
  });

  it.each([
    { name: "Database", host: "db.example.com", port: "5432", enabled: true },
    { name: "Database", host: "db.example.com", port: "+22", enabled: true },
    { name: "Database", host: "db.example.com", port: "65535", enabled: true },
    { name: "Database", host: "db.example.com", port: "99999", enabled: true },
    { name: "Database", host: "db.example.com", port: "db", enabled: true },
    { name: "Database", host: "db.example.com", port: "", enabled: false },
    { name: "Database", host: "db.example.com", port: "   ", enabled: false },
    { name: "Database", host: " ", port: "5432", enabled: false },
    { name: "  ", host: "db.example.com", port: "5432", enabled: false },
  ])("a new TCP check $name on $host port $port can be added: $enabled", async ({ name, host, port, enabled }) => {
    showWithConfig(<AddCheckScreen nav={nav()} projectId="project-1" kind="tcp" />);
    await screen.findByRole("heading", { name: "TCP port" });
    type("Name", name);
    type("Host", host);
    type("Port", port);
    expect(screen.getByRole("button", { name: "Add" }).hasAttribute("disabled")).toBe(!enabled);
  });

  it.each([
    { typed: "imap", saved: "imap" },
    { typed: " -22 ", saved: "-22" },
  ])("a new TCP check with the port $typed is saved with the port $saved", async ({ typed, saved }) => {
    const bridge = showWithConfig(<AddCheckScreen nav={nav()} projectId="project-1" kind="tcp" />);
    await screen.findByRole("heading", { name: "TCP port" });
    type("Name", " Mail ");
    type("Host", " mail.example.com ");
    type("Port", typed);
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    const [sent] = await savedConfigs(bridge);
    expect(sent!.service.at(-1)).toEqual({
      kind: "tcp",
      name: "Mail",
      project: "project-1",
      host: "mail.example.com",
      port: saved,
    });
  });
});
