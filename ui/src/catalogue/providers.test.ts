import { describe, expect, it } from "vitest";
import type { Account, Service } from "../core/types";
import { connectForm } from "./connect_form";
import { regionConnect } from "./posthog";
import { accountTitle, describeItem, providerCatalogue, providerEntry, providerLabel } from "./providers";

const item = (kind: string, settings: Record<string, unknown> = {}): Service => ({
  name: "x",
  project: "p",
  kind,
  ...settings,
});

describe("catalogue", () => {
  it("holds every provider kind once, in the Add Account order", () => {
    const kinds = providerCatalogue.map((entry) => entry.kind);
    expect(kinds).toEqual([...kinds].sort());
    expect(new Set(kinds).size).toBe(24);
  });

  it.each([
    { kind: "sentry", label: "Sentry" },
    { kind: "eas", label: "Expo (EAS)" },
    { kind: "http", label: "http" },
    { kind: "nagios", label: "nagios" },
  ])("providerLabel $kind", ({ kind, label }) => {
    expect(providerLabel(kind)).toBe(label);
  });

  it.each([
    { service: item("http", { url: "https://a.example/health" }), text: "https://a.example/health" },
    { service: item("tcp", { host: "db", port: "5432" }), text: "db:5432" },
    { service: item("tls", { host: "a.example" }), text: "Certificate of a.example" },
    { service: item("github", { repo: "me/site" }), text: "me/site" },
    { service: item("github", { repo: "me/site", branch: "main" }), text: "me/site \u00b7 main" },
    { service: item("buildkite", { pipeline: "deploy", branch: "" }), text: "Pipeline deploy" },
    { service: item("gitlab", { project_id: "7", branch: "dev" }), text: "Pipelines \u00b7 dev" },
    { service: item("googleplay", { package: "com.app" }), text: "com.app \u00b7 production" },
    { service: item("googleplay", { package: "com.app", track: "beta" }), text: "com.app \u00b7 beta" },
    { service: item("posthog", { alert_id: "5" }), text: "Alert" },
    { service: item("posthog", {}), text: "Events arriving \u00b7 last 6 hours" },
    { service: item("posthog", { minutes: 10080 }), text: "Events arriving \u00b7 last 7 days" },
    { service: item("posthog", { minutes: 90 }), text: "Events arriving \u00b7 last 90 min" },
    { service: item("sentry", { project_slug: "api" }), text: "Unresolved issues of api" },
    { service: item("nagios"), text: "nagios" },
  ])("describeItem $text", ({ service, text }) => {
    expect(describeItem(service)).toBe(text);
  });

  it.each<{ account: Account; title: string }>([
    { account: { id: "sentry-1", name: "Sentry", kind: "sentry" }, title: "Sentry" },
    { account: { id: "sentry-2", name: "Work", kind: "sentry" }, title: "Work \u00b7 Sentry" },
    { account: { id: "x-1", name: "Box", kind: "nagios" }, title: "Box \u00b7 nagios" },
  ])("accountTitle $title", ({ account, title }) => {
    expect(accountTitle(account)).toBe(title);
  });

  it.each([
    { kind: "vercel", key: "", form: {}, settings: {}, details: [["Scope", "Personal account"]] },
    { kind: "vercel", key: "team_1", form: {}, settings: { team_id: "team_1" }, details: [["Scope", "Team"]] },
    {
      kind: "gitlab",
      key: "me",
      form: { host: "https://gitlab.example" },
      settings: { host: "https://gitlab.example", username: "me" },
      details: [
        ["Host", "https://gitlab.example"],
        ["User", "me"],
      ],
    },
    {
      kind: "appstore",
      key: "issuer-1",
      form: { key_id: "K1", issuer_id: "typed" },
      settings: { key_id: "K1", issuer_id: "issuer-1" },
      details: [
        ["Key ID", "K1"],
        ["Issuer ID", "issuer-1"],
      ],
    },
    { kind: "railway", key: "proj-1", form: {}, settings: { project_id: "proj-1" }, details: [] },
    { kind: "netlify", key: "x", form: {}, settings: {}, details: [] },
  ])("$kind account from key '$key'", ({ kind, key, form, settings, details }) => {
    const entry = providerEntry(kind)!;
    const made = entry.account({ key, name: "N" }, form);
    expect(made).toEqual(settings);
    expect(entry.details({ id: `${kind}-1`, name: "N", kind, ...made })).toEqual(details);
  });
});

describe("connect forms", () => {
  const workspace = connectForm([{ key: "workspace", label: "Workspace" }]);
  it.each([
    { values: workspace.initial, ready: false },
    { values: { workspace: "   " }, ready: false },
    { values: { workspace: "team" }, ready: true },
  ])("workspace form ready: $ready", ({ values, ready }) => {
    expect(workspace.ready(values)).toBe(ready);
  });

  it.each([
    { values: regionConnect.initial, ready: true },
    { values: { region: "custom", host: "" }, ready: false },
    { values: { region: "custom", host: "  " }, ready: false },
    { values: { region: "custom", host: "https://ph.example" }, ready: true },
  ])("PostHog region ready: $ready", ({ values, ready }) => {
    expect(regionConnect.ready(values)).toBe(ready);
  });

  it("fills its initial values", () => {
    expect(connectForm([{ key: "org", label: "Organization", initial: "personal" }, { key: "x", label: "X" }]).initial).toEqual({
      org: "personal",
      x: "",
    });
  });
});
