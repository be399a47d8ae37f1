// The changes the settings screens make to the configuration. Each one is applied to the
// last configuration sent, so it names projects and accounts by id.
import type { ConfigChange } from "../core/save_queue";
import type { Project, Service } from "../core/types";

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

export const replaceService =
  (index: number, service: Service): ConfigChange =>
  (config) => ({ ...config, service: config.service.map((s, i) => (i === index ? service : s)) });

export const removeService =
  (index: number): ConfigChange =>
  (config) => ({ ...config, service: config.service.filter((_, i) => i !== index) });

export const renameAccount =
  (id: string, name: string): ConfigChange =>
  (config) => ({ ...config, account: config.account.map((a) => (a.id === id ? { ...a, name } : a)) });

export const setInterval =
  (seconds: number): ConfigChange =>
  (config) => ({ ...config, interval_secs: seconds });

export const setNotifications =
  (on: boolean): ConfigChange =>
  (config) => ({ ...config, notifications: on });
