import type { Account, Service } from "../core/types";
import { checkCatalogue } from "./checks";
import { bitbucket, buildkite, eas, github, gitlab, jenkins } from "./providers_build";
import { cloudflare, fly, neon, netlify, railway, render, supabase, vercel } from "./providers_hosting";
import { betterstack, checkly, posthog, postmark, resend, sentry, stripe, uptimerobot } from "./providers_monitoring";
import { appstore, googleplay } from "./providers_stores";
import type { CheckEntry, ProviderEntry } from "./types";

/** Every provider, in the order of the Add Account list. */
export const providerCatalogue: readonly ProviderEntry[] = [
  appstore,
  betterstack,
  bitbucket,
  buildkite,
  checkly,
  cloudflare,
  eas,
  fly,
  github,
  gitlab,
  googleplay,
  jenkins,
  neon,
  netlify,
  posthog,
  postmark,
  railway,
  render,
  resend,
  sentry,
  stripe,
  supabase,
  uptimerobot,
  vercel,
];

export function providerEntry(kind: string): ProviderEntry | undefined {
  return providerCatalogue.find((entry) => entry.kind === kind);
}

export function checkEntry(kind: string): CheckEntry | undefined {
  return checkCatalogue.find((entry) => entry.kind === kind);
}

/** A provider's display name; a kind the catalogue doesn't know shows as itself. */
export function providerLabel(kind: string): string {
  return providerEntry(kind)?.label ?? kind;
}

/** An item's one-line text in lists. */
export function describeItem(service: Service): string {
  const entry = checkEntry(service.kind) ?? providerEntry(service.kind);
  return entry ? entry.describe(service) : service.kind;
}

/** An account's name, followed by its provider when the name doesn't already say it. */
export function accountTitle(account: Account): string {
  const label = providerLabel(account.kind);
  return account.name === label ? account.name : `${account.name} \u00b7 ${label}`;
}
