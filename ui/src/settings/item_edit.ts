// The item screen's edits: kept apart from the saved item and compared in a normal form, so
// blanks around a value, or a value typed and deleted again, are no change.
import type { Service, SettingValue } from "../core/types";

export type Edits = Record<string, SettingValue>;

/** Texts are trimmed and an empty text is nothing; numbers stay as they are. */
export function normalise(value: unknown): SettingValue {
  if (value === undefined || value === null) return null;
  if (typeof value === "string") {
    const text = value.trim();
    return text === "" ? null : text;
  }
  return value as SettingValue;
}

export function hasChanges(saved: Service, name: string, edits: Edits): boolean {
  if (name.trim() !== saved.name) return true;
  return Object.entries(edits).some(([key, value]) => normalise(value) !== normalise(saved[key]));
}

/** The saved item with each edited setting normalised and the trimmed name; other keys stay. */
export function updatedItem(saved: Service, name: string, edits: Edits): Service {
  const item: Service = { ...saved, name: name.trim() };
  for (const [key, value] of Object.entries(edits)) item[key] = normalise(value);
  return item;
}
