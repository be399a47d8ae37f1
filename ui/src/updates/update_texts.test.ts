import { describe, expect, it } from "vitest";
import type { UpdateCheck } from "../core/types";
import { shownNotes, updateRowText, updateStatusText } from "./update_texts";

const none: UpdateCheck = { current: "1.2.0", available: null };
const found: UpdateCheck = { current: "1.2.0", available: { version: "1.3.0", notes: "Faster checks." } };
const noNotes: UpdateCheck = { current: "1.2.0", available: { version: "1.3.0", notes: "" } };
const failed = "Couldn't check for updates right now.";

describe("updateStatusText", () => {
  it.each([
    { name: "up to date", answer: none, failure: undefined, checking: false, text: "You're up to date" },
    { name: "an update", answer: found, failure: undefined, checking: false, text: "quorvel 1.3.0 is available" },
    { name: "first check running", answer: undefined, failure: undefined, checking: true, text: "Checking\u2026" },
    { name: "recheck running", answer: found, failure: undefined, checking: true, text: "Checking\u2026" },
    { name: "failed", answer: found, failure: failed, checking: false, text: failed },
    { name: "failed, recheck running", answer: none, failure: failed, checking: true, text: failed },
    { name: "no answer yet, idle", answer: undefined, failure: undefined, checking: false, text: "You're up to date" },
    { name: "first check failed", answer: undefined, failure: failed, checking: false, text: failed },
  ])("$name", ({ answer, failure, checking, text }) => {
    expect(updateStatusText({ answer, failure, checking })).toBe(text);
  });
});

describe("updateRowText", () => {
  it.each([
    { answer: undefined, text: undefined },
    { answer: none, text: "Version 1.2.0" },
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
