// Providers of monitors, alerts and delivery health.
import { connectForm } from "./connect_form";
import { accountKeyAs, noAccountSettings, pickedAs } from "./entry_parts";
import { posthogItems, regionConnect } from "./posthog";
import { settingText } from "../core/setting_text";
import type { ProviderEntry } from "./types";

export const betterstack: ProviderEntry = {
  kind: "betterstack",
  label: "Better Stack",
  summary: "Uptime monitors",
  token: {
    where: "In Better Stack Uptime, open Settings \u2192 API tokens and create an Uptime API token.",
    hint: "It can read the monitors of one team.",
  },
  choose: "Team",
  ...noAccountSettings,
  noun: "monitors",
  pickHint: "Better Stack \u00b7 choose monitors",
  ...pickedAs("monitor_id"),
  describe: () => "Uptime monitor",
};

export const checkly: ProviderEntry = {
  kind: "checkly",
  label: "Checkly",
  summary: "Status of your checks",
  token: {
    where: "In Checkly, open User settings \u2192 API keys and create a key.",
    hint: "Read access is enough.",
  },
  choose: "Account",
  connect: connectForm([{ key: "account_id", label: "Account ID", hint: "Under Account settings \u2192 General." }]),
  ...accountKeyAs("account_id", "Account ID"),
  noun: "checks",
  pickHint: "Checkly \u00b7 choose checks",
  ...pickedAs("check_id"),
  describe: () => "Check status",
};

export const posthog: ProviderEntry = {
  kind: "posthog",
  label: "PostHog",
  summary: "Alerts and incoming events of a project",
  token: {
    where:
      "In PostHog, open your account settings and create a personal API key under Personal API keys. Give it the project:read, alert:read and query:read scopes.",
    hint: "Read-only scopes are enough.",
  },
  choose: "Project",
  connect: regionConnect,
  account: (candidate, form) => ({ host: settingText(form.host), project_id: candidate.key }),
  details: (account) => [
    ["Host", settingText(account.host)],
    ["Project", settingText(account.project_id)],
  ],
  noun: "alerts and checks",
  pickHint: "PostHog \u00b7 choose alerts and checks",
  ...posthogItems,
};

export const postmark: ProviderEntry = {
  kind: "postmark",
  label: "Postmark",
  summary: "Bounces and spam complaints",
  token: {
    where: "In Postmark, open your server, then API Tokens, and copy a Server API token.",
    hint: "Warns at 5% bounces or complaints over a week and fails at 10%.",
  },
  choose: "Server",
  ...noAccountSettings,
  noun: "checks",
  pickHint: "Postmark \u00b7 choose delivery health",
  ...pickedAs("metric"),
  describe: () => "Bounces and complaints, last 7 days",
};

export const resend: ProviderEntry = {
  kind: "resend",
  label: "Resend",
  summary: "Bounces and failed emails",
  token: {
    where: "In Resend, open API Keys and create a key with full access, which is what reading sent emails needs.",
    hint: "Warns at 5% bounced or failed among the last 100 emails and fails at 10%.",
  },
  choose: "Account",
  ...noAccountSettings,
  noun: "checks",
  pickHint: "Resend \u00b7 choose delivery health",
  ...pickedAs("metric"),
  describe: () => "Bounces and failures, last 100 emails",
};

export const sentry: ProviderEntry = {
  kind: "sentry",
  label: "Sentry",
  summary: "Unresolved issues of a project",
  token: {
    where:
      "In Sentry, open Settings \u2192 Developer Settings \u2192 Personal Tokens and create a token. Allow the org:read, project:read and event:read scopes.",
    hint: "Read-only access is enough.",
  },
  choose: "Organization",
  ...accountKeyAs("org", "Organization"),
  noun: "projects",
  pickHint: "Sentry \u00b7 choose projects",
  // `project` is the item's own field (its section), so the Sentry project has a key of its own.
  ...pickedAs("project_slug"),
  describe: (service) => `Unresolved issues of ${settingText(service.project_slug)}`,
};

export const stripe: ProviderEntry = {
  kind: "stripe",
  label: "Stripe",
  summary: "Webhook endpoints that keep working",
  token: {
    where:
      "In Stripe, open Developers \u2192 API keys and create a restricted key. Give it only Read on Webhook Endpoints.",
    hint: "Fails when Stripe has switched an endpoint off after failed deliveries.",
  },
  choose: "Account",
  ...noAccountSettings,
  noun: "webhook endpoints",
  pickHint: "Stripe \u00b7 choose webhook endpoints",
  ...pickedAs("endpoint_id"),
  describe: () => "Webhook endpoint",
};

export const uptimerobot: ProviderEntry = {
  kind: "uptimerobot",
  label: "UptimeRobot",
  summary: "Uptime monitors",
  token: {
    where: "In UptimeRobot, open Integrations \u2192 API and create a read-only API key.",
    hint: "Use the read-only key, not the main one.",
  },
  choose: "Account",
  ...noAccountSettings,
  noun: "monitors",
  pickHint: "UptimeRobot \u00b7 choose monitors",
  ...pickedAs("monitor_id"),
  describe: () => "Uptime monitor",
};
