import { describe, expect, it } from "vitest";
import { navigate, screenKey, type NavStep, type Route } from "./routes";

const project: Route = { name: "project", id: "project-1" };
const addItem: Route = { name: "add-item", projectId: "project-1" };
const addAccount: Route = { name: "add-account" };
const connect: Route = { name: "connect", provider: "github" };
const newProject: Route = { name: "new-project" };

describe("navigate", () => {
  it.each<{ name: string; stack: Route[]; step: NavStep; result: Route[] }>([
    { name: "push onto the root", stack: [], step: { step: "push", route: project }, result: [project] },
    { name: "push on top", stack: [project], step: { step: "push", route: addItem }, result: [project, addItem] },
    { name: "pop one", stack: [project, addItem], step: { step: "pop", count: 1 }, result: [project] },
    {
      name: "pop two after adding an item",
      stack: [project, addItem, { name: "pick", projectId: "project-1", accountId: "github-1" }],
      step: { step: "pop", count: 2 },
      result: [project],
    },
    { name: "pop never goes below the root", stack: [project], step: { step: "pop", count: 3 }, result: [] },
    { name: "pop on the root stays there", stack: [], step: { step: "pop", count: 1 }, result: [] },
    {
      name: "replace the new-project form by the new project",
      stack: [newProject],
      step: { step: "replace", route: project },
      result: [project],
    },
    { name: "replace on the root pushes", stack: [], step: { step: "replace", route: project }, result: [project] },
    {
      name: "home from the deepest connect flow",
      stack: [project, addItem, addAccount, connect],
      step: { step: "home" },
      result: [],
    },
  ])("$name", ({ stack, step, result }) => {
    const before = [...stack];
    expect(navigate(stack, step)).toEqual(result);
    expect(stack).toEqual(before);
  });
});

describe("screenKey", () => {
  it.each<{ route: Route | undefined; key: string }>([
    { route: undefined, key: "root" },
    { route: project, key: "project:project-1" },
    { route: { name: "account", id: "github-1" }, key: "account:github-1" },
    { route: { name: "item", index: 3 }, key: "item:3" },
    { route: addAccount, key: "add-account" },
  ])("$key", ({ route, key }) => {
    expect(screenKey(route)).toBe(key);
  });
});
