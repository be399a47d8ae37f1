import { describe, expect, it } from "vitest";
import type { Level, ServiceStatus } from "../core/types";
import { groupByProject, summarize } from "./summary";

function status(id: string, level: Level, project: string | null = "App"): ServiceStatus {
  return { id, name: id, project, account: null, level, detail: "", url: null, checked_at: 1 };
}

const levels = (...list: Level[]) => list.map((level, i) => status(`s${i}`, level));

describe("summarize", () => {
  it.each([
    { list: [], level: "unknown", text: "No services" },
    { list: levels("ok", "ok"), level: "ok", text: "All systems operational" },
    { list: levels("fail"), level: "fail", text: "1 failing" },
    { list: levels("fail", "fail", "warn"), level: "fail", text: "2 failing \u00b7 1 warning" },
    { list: levels("fail", "fail", "unknown", "running"), level: "fail", text: "2 failing" },
    { list: levels("warn", "unknown", "unknown", "unknown"), level: "warn", text: "1 warning" },
    { list: levels("warn", "warn"), level: "warn", text: "2 warning" },
    { list: levels("unknown", "running"), level: "unknown", text: "1 unknown" },
    { list: levels("running", "running", "ok"), level: "running", text: "2 building" },
  ])("$text", ({ list, level, text }) => {
    expect(summarize(list)).toEqual({ level, text });
  });
});

describe("groupByProject", () => {
  const ids = (list: ServiceStatus[]) =>
    groupByProject(list).map((group) => [group.title, group.statuses.map((s) => s.id)]);

  it.each([
    {
      name: "worst first, equal levels in list order",
      list: [status("a", "ok"), status("b", "fail"), status("c", "warn"), status("d", "fail")],
      groups: [["App", ["b", "d", "c", "a"]]],
    },
    {
      name: "groups in first-seen order, no project last as Other",
      list: [status("a", "ok", "App"), status("b", "ok", "Site"), status("c", "ok", null)],
      groups: [["App", ["a"]], ["Site", ["b"]], ["Other", ["c"]]],
    },
    {
      name: "a repeated project name joins its first group",
      list: [status("a", "ok", "App"), status("b", "ok", "Site"), status("c", "fail", "App")],
      groups: [["App", ["c", "a"]], ["Site", ["b"]]],
    },
    {
      name: "a project named Other shares the group of records without a project",
      list: [status("a", "ok", "Other"), status("b", "warn", null)],
      groups: [["Other", ["b", "a"]]],
    },
    {
      name: "all five levels sort by severity",
      list: ["ok", "running", "unknown", "warn", "fail"].map((l) => status(l, l as Level)),
      groups: [["App", ["fail", "warn", "unknown", "running", "ok"]]],
    },
  ])("$name", ({ list, groups }) => {
    const before = list.map((s) => s.id);
    expect(ids(list)).toEqual(groups);
    expect(list.map((s) => s.id)).toEqual(before);
  });
});
