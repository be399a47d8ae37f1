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

/** An item of `config` as its screen read it. */
const at = (index: number) => ({ index, saved: config.service[index] });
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
      change: replaceService(at(2), { name: "c2", project: "app", kind: "dns", host: "c" }),
      projects: ["web:Web", "app:App", "docs:Docs"],
      services: ["a", "b", "c2", "d"],
    },
    {
      name: "remove the item at its index",
      change: removeService(at(1)),
      projects: ["web:Web", "app:App", "docs:Docs"],
      services: ["a", "c", "d"],
    },
  ])("$name", ({ change, projects: wantProjects, services: wantServices }) => {
    const result = change(config);
    expect(projects(result)).toEqual(wantProjects);
    expect(services(result)).toEqual(wantServices);
    expect(result.account).toEqual(config.account);
  });

  // The changes were made on `config`; they go onto the configuration read after the account
  // github-1 and its item "b" were removed.
  const withoutAccount: Config = { ...config, account: [], service: config.service.filter((s) => s.name !== "b") };
  it.each<{ name: string; change: ConfigChange; services: string[] }>([
    {
      name: "an item after the removed ones is replaced where it stands now",
      change: replaceService(at(2), { name: "c2", project: "app", kind: "dns", host: "c" }),
      services: ["a", "c2", "d"],
    },
    {
      name: "an item after the removed ones is removed where it stands now",
      change: removeService(at(3)),
      services: ["a", "c"],
    },
    {
      name: "a removed item stays removed when replaced",
      change: replaceService(at(1), { name: "b2", project: "web", kind: "github", account: "github-1", repo: "me/b" }),
      services: ["a", "c", "d"],
    },
    {
      name: "an item read with a dropped setting is the one read back without it",
      change: replaceService({ index: 3, saved: { ...config.service[3], path: null } }, { ...at(3).saved, name: "d2" }),
      services: ["a", "c", "d2"],
    },
  ])("$name", ({ change, services: wantServices }) => {
    expect(services(change(withoutAccount))).toEqual(wantServices);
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
