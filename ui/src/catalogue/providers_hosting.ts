// Providers of hosting, deployments and databases.
import { connectForm } from "./connect_form";
import { accountKeyAs, noAccountSettings, pickedAs } from "./entry_parts";
import { settingText } from "../core/setting_text";
import type { ProviderEntry, Settings } from "./types";

export const cloudflare: ProviderEntry = {
  kind: "cloudflare",
  label: "Cloudflare Pages",
  summary: "Deployments of Pages projects",
  token: {
    where:
      "In Cloudflare, open My Profile \u2192 API Tokens and create a custom token with the permission Account \u2192 Cloudflare Pages \u2192 Read.",
    hint: "Read-only access is enough.",
  },
  choose: "Account",
  ...accountKeyAs("account_id", "Account ID"),
  noun: "Pages projects",
  pickHint: "Cloudflare \u00b7 choose Pages projects",
  // `project` is the item's own field (its section), so the Pages project has a key of its own.
  ...pickedAs("pages_project"),
  describe: () => "Pages deployments",
};

export const fly: ProviderEntry = {
  kind: "fly",
  label: "Fly.io",
  summary: "Health of your apps",
  token: {
    where: "In a terminal, run: fly tokens create readonly <your organization>. Paste the whole value it prints.",
    hint: "A read-only token is enough.",
  },
  choose: "Organization",
  connect: connectForm([
    { key: "org", label: "Organization", initial: "personal", hint: "The slug of your Fly.io organization." },
  ]),
  ...accountKeyAs("org", "Organization"),
  noun: "apps",
  pickHint: "Fly.io \u00b7 choose apps",
  ...pickedAs("app"),
  describe: () => "Machines and health checks",
};

export const neon: ProviderEntry = {
  kind: "neon",
  label: "Neon",
  summary: "Operations on your projects",
  token: {
    where: "In Neon, open Account settings \u2192 API keys and create a key.",
    hint: "Fails when the latest operation, like a restart or a branch, failed.",
  },
  choose: "Account",
  ...noAccountSettings,
  noun: "projects",
  pickHint: "Neon \u00b7 choose projects",
  ...pickedAs("project_id"),
  describe: () => "Latest operation",
};

export const netlify: ProviderEntry = {
  kind: "netlify",
  label: "Netlify",
  summary: "Deploys of your sites",
  token: {
    where: "In Netlify, open User settings \u2192 Applications \u2192 Personal access tokens, and create a new token.",
    hint: "It can read all of your sites.",
  },
  choose: "Account",
  ...noAccountSettings,
  noun: "sites",
  pickHint: "Netlify \u00b7 choose sites",
  ...pickedAs("site_id"),
  describe: () => "Netlify site",
};

const railwayPicked = pickedAs("service_id");

export const railway: ProviderEntry = {
  kind: "railway",
  label: "Railway",
  summary: "Deployments of a project",
  token: {
    where:
      "In Railway, open your project, then Settings \u2192 Tokens. Create a project token for the environment you want to watch.",
    hint: "A project token can only read that one project.",
  },
  choose: "Project",
  account: (candidate) => ({ project_id: candidate.key }),
  details: () => [],
  noun: "services",
  pickHint: "Railway \u00b7 choose services",
  watches: railwayPicked.watches,
  item: (row) => ({ environment_id: row.environment_id ?? "", service_id: row.id }),
  describe: () => "Railway service",
};

export const render: ProviderEntry = {
  kind: "render",
  label: "Render",
  summary: "Deploys of your services",
  token: {
    where: "In Render, open Account Settings \u2192 API Keys and create a key.",
    hint: "Render keys can read every workspace you belong to.",
  },
  choose: "Workspace",
  account: (candidate) => ({ owner_id: candidate.key }),
  details: () => [],
  noun: "services",
  pickHint: "Render \u00b7 choose services",
  ...pickedAs("service_id"),
  describe: () => "Render service",
};

export const supabase: ProviderEntry = {
  kind: "supabase",
  label: "Supabase",
  summary: "Health of your projects",
  token: {
    where: "In Supabase, open Account \u2192 Access Tokens and generate a token.",
    hint: "A token can see every project of your account.",
  },
  choose: "Account",
  ...noAccountSettings,
  noun: "projects",
  pickHint: "Supabase \u00b7 choose projects",
  ...pickedAs("project_ref"),
  describe: () => "Project status",
};

export const vercel: ProviderEntry = {
  kind: "vercel",
  label: "Vercel",
  summary: "Production deployments of a project",
  token: {
    where:
      "In Vercel, open Account Settings \u2192 Tokens and create a token. Choose the account or team it should see.",
    hint: "Read access is enough.",
  },
  choose: "Account",
  account: (candidate): Settings => (candidate.key !== "" ? { team_id: candidate.key } : {}),
  details: (account) => [["Scope", settingText(account.team_id) !== "" ? "Team" : "Personal account"]],
  noun: "projects",
  pickHint: "Vercel \u00b7 choose projects",
  ...pickedAs("project_id"),
  describe: () => "Production deployments",
};
