// The status screen's summary and its groups, computed afresh from the whole list.
import type { Level, ServiceStatus } from "../core/types";
import { levelLook } from "./levels";

export interface Summary {
  level: Level;
  text: string;
}

export function summarize(statuses: readonly ServiceStatus[]): Summary {
  const count = (level: Level) => statuses.filter((status) => status.level === level).length;
  const failing = count("fail");
  const warning = count("warn");
  const unknown = count("unknown");
  const running = count("running");
  if (statuses.length === 0) return { level: "unknown", text: "No services" };
  if (failing > 0) {
    const text = warning > 0 ? `${failing} failing \u00b7 ${warning} warning` : `${failing} failing`;
    return { level: "fail", text };
  }
  if (warning > 0) return { level: "warn", text: `${warning} warning` };
  if (unknown > 0) return { level: "unknown", text: `${unknown} unknown` };
  if (running > 0) return { level: "running", text: `${running} building` };
  return { level: "ok", text: "All systems operational" };
}

export interface StatusGroup {
  title: string;
  statuses: ServiceStatus[];
}

/**
 * Groups by project name in the order the names first appear ("Other" for no project),
 * each group worst first; equal levels keep the list's order.
 */
export function groupByProject(statuses: readonly ServiceStatus[]): StatusGroup[] {
  const groups = new Map<string, ServiceStatus[]>();
  for (const status of statuses) {
    const title = status.project ?? "Other";
    const group = groups.get(title);
    if (group) group.push(status);
    else groups.set(title, [status]);
  }
  return [...groups].map(([title, members]) => ({
    title,
    statuses: members.toSorted((a, b) => levelLook[b.level].rank - levelLook[a.level].rank),
  }));
}
