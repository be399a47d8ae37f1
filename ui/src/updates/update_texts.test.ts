import { describe, expect, it } from "vitest";
import type { UpdateCheck } from "../core/types";
import { shownNotes, updateHintText, updateRowText, updateStatusText } from "./update_texts";

const none: UpdateCheck = { current: "1.2.0", available: null };
const found: UpdateCheck = { current: "1.2.0", available: { version: "1.3.0", notes: "Faster checks." } };
const noNotes: UpdateCheck = { current: "1.2.0", available: { version: "1.3.0", notes: "" } };
const notSelfUpdating: UpdateCheck = { current: "1.2.0", available: null, self_update: "off" };
const keyUnread: UpdateCheck = { current: "1.2.0", available: null, self_update: "broken" };
const failed = "Couldn't check for updates right now.";
const doesNotUpdate = "This build doesn't update itself";
const cannotCheck = "This build's update key can't be read, so it can't check for updates";

describe("updateStatusText", () => {
  it.each([
    { name: "up to date", answer: none, failure: undefined, checking: false, text: "You're up to date" },
    { name: "an update", answer: found, failure: undefined, checking: false, text: "quorvel 1.3.0 is available" },
    { name: "first check running", answer: undefined, failure: undefined, checking: true, text: "Checking\u2026" },
    { name: "recheck running", answer: found, failure: undefined, checking: true, text: "Checking\u2026" },
    { name: "failed", answer: found, failure: failed, checking: false, text: failed },
    { name: "failed, recheck running", answer: none, failure: failed, checking: true, text: failed },
    { name: "no answer yet, idle", answer: undefined, failure: undefined, checking: false, text: "You're up to date" },
    { name: "not self-updating", answer: notSelfUpdating, failure: undefined, checking: false, text: doesNotUpdate },
    { name: "not self-updating, rechecking", answer: notSelfUpdating, failure: undefined, checking: true, text: "Checking\u2026" },
    { name: "key unread", answer: keyUnread, failure: undefined, checking: false, text: cannotCheck },
    { name: "key unread, later failure", answer: keyUnread, failure: failed, checking: false, text: failed },
  ])("$name", ({ answer, failure, checking, text }) => {
    expect(updateStatusText({ answer, failure, checking })).toBe(text);
  });
});

describe("updateHintText", () => {
  const byItself = "quorvel checks for updates by itself. Every update is free, and signed so it can't be swapped.";
  it.each([
    { name: "no answer yet", answer: undefined, text: byItself },
    { name: "up to date", answer: none, text: byItself },
    { name: "an update", answer: found, text: byItself },
    {
      name: "not self-updating",
      answer: notSelfUpdating,
      text: "This build of quorvel doesn't update itself: get new versions where you got it. Every update is free, and signed so it can't be swapped.",
    },
    {
      name: "key unread",
      answer: keyUnread,
      text: "This build of quorvel can't update itself: get new versions where you got it. Every update is free, and signed so it can't be swapped.",
    },
  ])("$name", ({ answer, text }) => {
    expect(updateHintText(answer)).toBe(text);
  });
});

describe("updateRowText", () => {
  it.each([
    { answer: undefined, text: undefined },
    { answer: none, text: "Version 1.2.0" },
    { answer: notSelfUpdating, text: "Version 1.2.0" },
    { answer: keyUnread, text: "Version 1.2.0" },
    { answer: found, text: "1.3.0 is available" },
  ])("$text", ({ answer, text }) => {
    expect(updateRowText(answer)).toBe(text);
  });
});

describe("shownNotes", () => {
  it.each([
    { answer: found, notes: "Faster checks." },
    { answer: noNotes, notes: undefined },
    { answer: { ...found, available: { version: "1.3.0", notes: null } }, notes: undefined },
    { answer: none, notes: undefined },
  ])("$notes", ({ answer, notes }) => {
    expect(shownNotes(answer)).toBe(notes);
  });
});
