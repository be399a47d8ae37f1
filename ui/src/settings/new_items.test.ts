import { describe, expect, it } from "vitest";
import { checkEntry, providerEntry } from "../catalogue/providers";
import type { Account, RemoteItem, Service } from "../core/types";
import { checkItem, isWatched, manualItem, pickedItems } from "./new_items";

const row = (id: string, environment: string | null = null): RemoteItem => ({
  id,
  name: `Row ${id}`,
  environment_id: environment,
  environment_name: environment,
});
const account = (kind: string, id = `${kind}-1`): Account => ({ id, name: kind, kind });

describe("checkItem", () => {
  it("stores the port as trimmed text", () => {
    expect(checkItem(checkEntry("tcp")!, " DB ", "p", { host: " db.local ", port: " 5432 " })).toEqual({
      kind: "tcp",
      name: "DB",
      project: "p",
      host: "db.local",
      port: "5432",
    });
  });
});

describe("manualItem", () => {
  const play = providerEntry("googleplay")!;
  it.each([
    { typed: { package: " com.app ", track: "" }, settings: { package: "com.app" } },
    { typed: { package: "com.app", track: " beta " }, settings: { package: "com.app", track: "beta" } },
  ])("$settings.package $settings.track", ({ typed, settings }) => {
    expect(manualItem(account("googleplay"), play.manual!, "App", "p", typed)).toEqual({
      kind: "googleplay",
      name: "App",
      project: "p",
      account: "googleplay-1",
      ...settings,
    });
  });
});

describe("pickedItems", () => {
  it.each([
    {
      kind: "github",
      rows: [row("me/a"), row("me/b"), row("me/c")],
      selected: ["me/c", "me/a"],
      extra: {},
      items: [
        { name: "Row me/a", repo: "me/a", branch: null },
        { name: "Row me/c", repo: "me/c", branch: null },
      ],
    },
    {
      kind: "railway",
      rows: [row("svc-1", null), row("svc-2", "env-9")],
      selected: ["svc-1", "svc-2"],
      extra: {},
      items: [
        { name: "Row svc-1", environment_id: "", service_id: "svc-1" },
        { name: "Row svc-2", environment_id: "env-9", service_id: "svc-2" },
      ],
    },
    {
      kind: "posthog",
      rows: [row("events"), row("42")],
      selected: ["events", "42"],
      extra: { minutes: 1440 },
      items: [
        { name: "Row events", alert_id: null, minutes: 1440 },
        { name: "Row 42", alert_id: "42" },
      ],
    },
    {
      kind: "posthog",
      rows: [row("events")],
      selected: ["events"],
      extra: { minutes: 360 },
      items: [{ name: "Row events", alert_id: null, minutes: 360 }],
    },
    {
      kind: "cloudflare",
      rows: [row("site")],
      selected: ["site"],
      extra: {},
      items: [{ name: "Row site", pages_project: "site" }],
    },
    {
      kind: "sentry",
      rows: [row("backend")],
      selected: ["backend"],
      extra: {},
      items: [{ name: "Row backend", project_slug: "backend" }],
    },
  ])("$kind", ({ kind, rows, selected, extra, items }) => {
    const made = pickedItems(providerEntry(kind)!, account(kind), "p", rows, new Set(selected), extra);
    expect(made).toEqual(items.map((item) => ({ kind, project: "p", account: `${kind}-1`, ...item })));
  });
});

describe("isWatched", () => {
  const item = (kind: string, accountId: string, settings: Record<string, unknown>): Service => ({
    name: "x",
    project: "p",
    kind,
    account: accountId,
    ...settings,
  });
  it.each([
    { name: "same repo, same account", kind: "github", services: [item("github", "github-1", { repo: "me/a" })], row: "me/a", watched: true },
    { name: "same repo, other account", kind: "github", services: [item("github", "github-2", { repo: "me/a" })], row: "me/a", watched: false },
    { name: "events row with an events item", kind: "posthog", services: [item("posthog", "posthog-1", { minutes: 60 })], row: "events", watched: true },
    { name: "events row with only an alert", kind: "posthog", services: [item("posthog", "posthog-1", { alert_id: "7" })], row: "events", watched: false },
    { name: "events row with an empty alert id", kind: "posthog", services: [item("posthog", "posthog-1", { alert_id: "" })], row: "events", watched: true },
    { name: "alert row", kind: "posthog", services: [item("posthog", "posthog-1", { alert_id: "7" })], row: "7", watched: true },
    { name: "sentry by project slug", kind: "sentry", services: [item("sentry", "sentry-1", { project_slug: "api", project: "p" })], row: "api", watched: true },
    { name: "sentry item's section is not its project", kind: "sentry", services: [item("sentry", "sentry-1", { project_slug: "api" })], row: "p", watched: false },
    { name: "google play never", kind: "googleplay", services: [item("googleplay", "googleplay-1", { package: "a" })], row: "a", watched: false },
  ])("$name", ({ kind, services, row: id, watched }) => {
    expect(isWatched(providerEntry(kind)!, account(kind), services, row(id))).toBe(watched);
  });
});
