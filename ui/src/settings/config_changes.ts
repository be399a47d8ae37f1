// The changes the settings screens make to the configuration. Each one is applied to the
// last configuration sent, or again to the one read after an account command, so it names
// projects and accounts by id, and an item by what it holds.
import type { ConfigChange } from "../core/save_queue";
import type { Config, Project, Service } from "../core/types";

export const appendProject =
  (project: Project): ConfigChange =>
  (config) => ({ ...config, project: [...config.project, project] });

export const renameProject =
  (id: string, name: string): ConfigChange =>
  (config) => ({ ...config, project: config.project.map((p) => (p.id === id ? { ...p, name } : p)) });

/** Removes the project and every item in it; accounts and other items stay. */
export const deleteProject =
  (id: string): ConfigChange =>
  (config) => ({
    ...config,
    project: config.project.filter((p) => p.id !== id),
    service: config.service.filter((s) => s.project !== id),
  });

/** Moves the project one place up (-1) or down (+1); nothing happens at either end. */
export const moveProject =
  (id: string, step: -1 | 1): ConfigChange =>
  (config) => {
    const from = config.project.findIndex((p) => p.id === id);
    const to = from + step;
    if (from < 0 || to < 0 || to >= config.project.length) return config;
    const project = [...config.project];
    const [moved] = project.splice(from, 1);
    project.splice(to, 0, moved);
    return { ...config, project };
  };

export const appendServices =
  (services: Service[]): ConfigChange =>
  (config) => ({ ...config, service: [...config.service, ...services] });

/** An item as its screen read it: where it stood, and what it held. */
export interface ServiceAt {
  index: number;
  saved: Service;
}

/** The same item: a setting the core drops (null) counts as one left out. */
function sameService(item: Service | undefined, saved: Service): boolean {
  if (!item) return false;
  const keys = new Set([...Object.keys(item), ...Object.keys(saved)]);
  return [...keys].every((key) => (item[key] ?? null) === (saved[key] ?? null));
}

/**
 * Where the item stands now, or -1 once it is gone. A change that waited behind an account's
 * removal goes onto the configuration read after it, without that account's items: the
 * items after them have moved up.
 */
function placeOf(config: Config, { index, saved }: ServiceAt): number {
  if (sameService(config.service[index], saved)) return index;
  return config.service.findIndex((item) => sameService(item, saved));
}

export const replaceService =
  (at: ServiceAt, service: Service): ConfigChange =>
  (config) => {
    const place = placeOf(config, at);
    return { ...config, service: config.service.map((s, i) => (i === place ? service : s)) };
  };

export const removeService =
  (at: ServiceAt): ConfigChange =>
  (config) => {
    const place = placeOf(config, at);
    return { ...config, service: config.service.filter((_, i) => i !== place) };
  };

export const renameAccount =
  (id: string, name: string): ConfigChange =>
  (config) => ({ ...config, account: config.account.map((a) => (a.id === id ? { ...a, name } : a)) });

export const setInterval =
  (seconds: number): ConfigChange =>
  (config) => ({ ...config, interval_secs: seconds });

export const setNotifications =
  (on: boolean): ConfigChange =>
  (config) => ({ ...config, notifications: on });
