// The two app stores.
import { connectForm } from "./connect_form";
import { accountKeyAs, pickedAs } from "./entry_parts";
import { settingText } from "../core/setting_text";
import type { ProviderEntry } from "./types";

export const appstore: ProviderEntry = {
  kind: "appstore",
  label: "App Store Connect",
  summary: "Review status of your apps",
  token: {
    where:
      "In App Store Connect, open Users and Access \u2192 Integrations \u2192 App Store Connect API, create a key with the App Manager role and download its .p8 file. Paste the file's contents below (in a terminal: pbcopy < AuthKey_XXXX.p8).",
    hint: "The private key stays in your Keychain.",
    label: "Private key (.p8)",
    multiline: true,
  },
  choose: "Account",
  connect: connectForm([
    { key: "key_id", label: "Key ID", hint: "Listed next to the key in App Store Connect." },
    { key: "issuer_id", label: "Issuer ID", hint: "Shown above the list of keys." },
  ]),
  account: (candidate, form) => ({ key_id: settingText(form.key_id), issuer_id: candidate.key }),
  details: (account) => [
    ["Key ID", settingText(account.key_id)],
    ["Issuer ID", settingText(account.issuer_id)],
  ],
  noun: "apps",
  pickHint: "App Store Connect \u00b7 choose apps",
  ...pickedAs("app_id"),
  describe: () => "App Store review status",
};

export const googleplay: ProviderEntry = {
  kind: "googleplay",
  label: "Google Play",
  summary: "Release status of your apps",
  token: {
    where:
      "In Google Cloud, create a service account and download its JSON key. In Play Console, open Users and permissions and invite the service account's email with permission to view app information. Paste the JSON below.",
    hint: "The key stays in your Keychain.",
    label: "Service account key (JSON)",
    multiline: true,
  },
  choose: "Account",
  ...accountKeyAs("client_email", "Service account"),
  noun: "apps",
  pickHint: "Google Play \u00b7 add an app by package name",
  // Google Play can't list apps: its items are typed by hand, never picked.
  manual: [
    {
      key: "package",
      label: "Package name",
      placeholder: "com.example.app",
      hint: "Google Play can't list your apps, so type it.",
      optional: false,
    },
    {
      key: "track",
      label: "Track",
      placeholder: "production",
      hint: "production, beta, alpha or internal.",
      optional: true,
    },
  ],
  item: () => ({}),
  watches: () => false,
  describe: (service) => `${settingText(service.package)} \u00b7 ${settingText(service.track) || "production"}`,
};
