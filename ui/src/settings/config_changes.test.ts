import { describe, expect, it } from "vitest";
import type { ConfigChange } from "../core/save_queue";
import type { Config } from "../core/types";
import {
  appendProject,
  appendServices,
  deleteProject,
  moveProject,
  removeService,
  renameAccount,
  renameProject,
  replaceService,
} from "./config_changes";

const config: Config = {
  interval_secs: 60,
  notifications: true,
  account: [{ id: "github-1", name: "Work", kind: "github", login: "me" }],
  project: [
    { id: "web", name: "Web" },
    { id: "app", name: "App" },
    { id: "docs", name: "Docs" },
  ],
  service: [
    { name: "a", project: "app", kind: "http", url: "https://a" },
    { name: "b", project: "web", kind: "github", account: "github-1", repo: "me/b" },
    { name: "c", project: "app", kind: "dns", host: "c" },
    { name: "d", project: "app", kind: "tcp", host: "d", port: "1" },
  ],
};

const projects = (c: Config) => c.project.map((p) => `${p.id}:${p.name}`);
const services = (c: Config) => c.service.map((s) => s.name);

describe("configuration changes", () => {
  it.each<{ name: string; change: ConfigChange; projects: string[]; services: string[] }>([
    {
      name: "append a project at the end",
      change: appendProject({ id: "new", name: "New" }),
      projects: ["web:Web", "app:App", "docs:Docs", "new:New"],
      services: ["a", "b", "c", "d"],
    },
    {
      name: "rename keeps the id and the order",
      change: renameProject("app", "Mobile"),
      projects: ["web:Web", "app:Mobile", "docs:Docs"],
      services: ["a", "b", "c", "d"],
    },
    {
      name: "delete a project with its items only",
      change: deleteProject("app"),
      projects: ["web:Web", "docs:Docs"],
      services: ["b"],
    },
    {
      name: "move the last project up",
      change: moveProject("docs", -1),
      projects: ["web:Web", "docs:Docs", "app:App"],
      services: ["a", "b", "c", "d"],
    },
    {
      name: "move the first project down",
      change: moveProject("web", 1),
      projects: ["app:App", "web:Web", "docs:Docs"],
      services: ["a", "b", "c", "d"],
    },
    {
      name: "moving the first project up does nothing",
      change: moveProject("web", -1),
      projects: ["web:Web", "app:App", "docs:Docs"],
      services: ["a", "b", "c", "d"],
    },
    {
      name: "append items after every existing one",
      change: appendServices([
        { name: "e", project: "web", kind: "dns", host: "e" },
        { name: "f", project: "web", kind: "dns", host: "f" },
      ]),
      projects: ["web:Web", "app:App", "docs:Docs"],
      services: ["a", "b", "c", "d", "e", "f"],
    },
    {
      name: "replace the item at its index",
      change: replaceService(2, { name: "c2", project: "app", kind: "dns", host: "c" }),
      projects: ["web:Web", "app:App", "docs:Docs"],
      services: ["a", "b", "c2", "d"],
    },
    {
      name: "remove the item at its index",
      change: removeService(1),
      projects: ["web:Web", "app:App", "docs:Docs"],
      services: ["a", "c", "d"],
    },
  ])("$name", ({ change, projects: wantProjects, services: wantServices }) => {
    const result = change(config);
    expect(projects(result)).toEqual(wantProjects);
    expect(services(result)).toEqual(wantServices);
    expect(result.account).toEqual(config.account);
  });

  it("two quick moves of one project both count", () => {
    const once = moveProject("docs", -1)(config);
    expect(projects(moveProject("docs", -1)(once))).toEqual(["docs:Docs", "web:Web", "app:App"]);
  });

  it("renaming an account keeps its id and settings", () => {
    expect(renameAccount("github-1", "Home")(config).account).toEqual([
      { id: "github-1", name: "Home", kind: "github", login: "me" },
    ]);
  });
});
