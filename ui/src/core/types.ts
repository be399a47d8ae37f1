// The records the page exchanges with the core, as the core writes them in JSON.

export type Level = "ok" | "running" | "unknown" | "warn" | "fail";

export interface ServiceStatus {
  id: string;
  name: string;
  project: string | null;
  account: string | null;
  level: Level;
  detail: string;
  url: string | null;
  checked_at: number;
}

/** A setting's value: the page writes texts and numbers; null means "drop this key". */
export type SettingValue = string | number | boolean | null;

export interface Project {
  id: string;
  name: string;
}

/** An account: its fixed fields, then its settings as further keys of the same object. */
export interface Account {
  id: string;
  name: string;
  kind: string;
  [setting: string]: unknown;
}

/** A watched item: its fixed fields, then its settings as further keys of the same object. */
export interface Service {
  name: string;
  project: string;
  kind: string;
  account?: string;
  [setting: string]: unknown;
}

export interface Config {
  interval_secs: number;
  notifications: boolean;
  account: Account[];
  project: Project[];
  service: Service[];
}

export interface RemoteItem {
  id: string;
  name: string;
  environment_id: string | null;
  environment_name: string | null;
}

export interface Candidate {
  key: string;
  name: string;
}

export interface UpdateCheck {
  current: string;
  available: { version: string; notes: string | null } | null;
}
