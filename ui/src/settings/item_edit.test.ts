import { describe, expect, it } from "vitest";
import type { Service } from "../core/types";
import { hasChanges, updatedItem, type Edits } from "./item_edit";

const github: Service = { name: "Site", project: "p", kind: "github", account: "github-1", repo: "me/site", branch: "main" };
const http: Service = { name: "API", project: "p", kind: "http", url: "https://api", expect: 204 };

describe("item edits", () => {
  it.each<{ name: string; saved: Service; typed: string; edits: Edits; changed: boolean; result?: Service }>([
    { name: "untouched", saved: github, typed: "Site", edits: {}, changed: false },
    { name: "blanks around the name", saved: github, typed: "  Site ", edits: {}, changed: false },
    { name: "blanks around the branch", saved: github, typed: "Site", edits: { branch: " main  " }, changed: false },
    {
      name: "a typed and deleted branch on an item without one",
      saved: { ...github, branch: undefined },
      typed: "Site",
      edits: { branch: "" },
      changed: false,
    },
    {
      name: "cleared branch becomes null",
      saved: github,
      typed: "Site",
      edits: { branch: "  " },
      changed: true,
      result: { ...github, branch: null },
    },
    {
      name: "renamed, other keys kept",
      saved: http,
      typed: " Public API ",
      edits: {},
      changed: true,
      result: { ...http, name: "Public API" },
    },
    {
      name: "a cleared URL is sent as null (the core refuses it)",
      saved: http,
      typed: "API",
      edits: { url: "" },
      changed: true,
      result: { ...http, url: null },
    },
    {
      name: "a number kept unchanged",
      saved: { ...github, kind: "posthog", minutes: 90 },
      typed: "Site",
      edits: { minutes: 1440 },
      changed: true,
      result: { ...github, kind: "posthog", minutes: 1440 },
    },
  ])("$name", ({ saved, typed, edits, changed, result }) => {
    expect(hasChanges(saved, typed, edits)).toBe(changed);
    if (result) expect(updatedItem(saved, typed, edits)).toEqual(result);
  });
});
