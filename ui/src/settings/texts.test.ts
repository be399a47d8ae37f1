import { describe, expect, it } from "vitest";
import {
  accountRemoveWarning,
  accountRowText,
  choiceHint,
  itemCountText,
  projectDeleteWarning,
  tokenStateText,
} from "./texts";

describe("settings texts", () => {
  it.each([
    { text: itemCountText(0), want: "0 items" },
    { text: itemCountText(1), want: "1 item" },
    { text: itemCountText(2), want: "2 items" },
    { text: projectDeleteWarning("Web", 3), want: 'This deletes "Web" and its 3 items. Accounts are not affected.' },
    { text: projectDeleteWarning("Web", 1), want: 'This deletes "Web" and its 1 item. Accounts are not affected.' },
    { text: accountRemoveWarning("Work", 0), want: 'This removes "Work", deletes its token from your Keychain.' },
    {
      text: accountRemoveWarning("Work", 1),
      want: 'This removes "Work", deletes its token from your Keychain and stops checking its 1 item.',
    },
    {
      text: accountRemoveWarning("Work", 4),
      want: 'This removes "Work", deletes its token from your Keychain and stops checking its 4 items.',
    },
    { text: accountRowText("Sentry", undefined), want: "Sentry" },
    { text: accountRowText("Sentry", true), want: "Sentry \u00b7 Connected" },
    { text: accountRowText("custom", false), want: "custom \u00b7 Token missing" },
    { text: tokenStateText(undefined, null), want: "Checking\u2026" },
    { text: tokenStateText(true, null), want: "Saved in your Keychain" },
    { text: tokenStateText(false, null), want: "Missing" },
    { text: tokenStateText(undefined, "the keyring is locked"), want: "the keyring is locked" },
    { text: choiceHint("Workspace"), want: "This token can see several workspaces. Choose the one to connect." },
  ])("$want", ({ text, want }) => {
    expect(text).toBe(want);
  });
});
