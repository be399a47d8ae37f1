import type { CheckEntry, Values } from "./types";
import { settingText } from "../core/setting_text";

/** The account-less checks, in the order the Add Item screen lists them. */
export const checkCatalogue: readonly CheckEntry[] = [
  {
    kind: "http",
    title: "Website or API",
    summary: "Checks that an address responds",
    namePlaceholder: "API health",
    fields: [
      {
        key: "url",
        label: "URL",
        hint: "Healthy when it answers with a 2xx status.",
        placeholder: "https://api.example.com/health",
      },
    ],
    describe: (service) => settingText(service.url),
  },
  {
    kind: "tls",
    title: "Certificate expiry",
    summary: "Warns before a TLS certificate runs out",
    namePlaceholder: "Website certificate",
    fields: [
      { key: "host", label: "Host", hint: "Warns 14 days ahead and fails in the last 3.", placeholder: "example.com" },
    ],
    describe: (service) => `Certificate of ${settingText(service.host)}`,
  },
  {
    kind: "domain",
    title: "Domain expiry",
    summary: "Warns before a domain registration runs out",
    namePlaceholder: "Domain",
    fields: [
      {
        key: "domain",
        label: "Domain",
        hint: "The registered domain, like example.com. Warns 30 days ahead and fails in the last 7.",
        placeholder: "example.com",
      },
    ],
    describe: (service) => `Registration of ${settingText(service.domain)}`,
  },
  {
    kind: "tcp",
    title: "TCP port",
    summary: "Checks that a port accepts connections",
    namePlaceholder: "Database port",
    fields: [
      { key: "host", label: "Host", placeholder: "db.example.com" },
      { key: "port", label: "Port", hint: "Healthy when something accepts a connection.", placeholder: "5432" },
    ],
    describe: (service) => `${settingText(service.host)}:${settingText(service.port)}`,
  },
  {
    kind: "dns",
    title: "DNS record",
    summary: "Checks that a name still resolves",
    namePlaceholder: "Website DNS",
    fields: [
      {
        key: "host",
        label: "Name",
        hint: "Healthy when it resolves to at least one address.",
        placeholder: "example.com",
      },
    ],
    describe: (service) => `Resolves ${settingText(service.host)}`,
  },
];

/** A field as far as its readiness goes: required unless optional. */
export interface ReadyField {
  key: string;
  optional?: boolean;
}

/**
 * Whether each required field is filled in. The page judges no value beyond that: the check
 * itself reads it, and reports what it cannot use.
 */
export function fieldsReady(fields: readonly ReadyField[], values: Values): boolean {
  return fields.every((field) => field.optional === true || settingText(values[field.key]).trim() !== "");
}
