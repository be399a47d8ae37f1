// How the add screens turn what the user typed or picked into items.
import type { Account, RemoteItem, Service } from "../core/types";
import type { CheckEntry, ManualField, ProviderEntry, Values } from "../catalogue/types";

/** An account-less check: every field's trimmed text. */
export function checkItem(entry: CheckEntry, name: string, projectId: string, typed: Record<string, string>): Service {
  const settings = Object.fromEntries(entry.fields.map((field) => [field.key, (typed[field.key] ?? "").trim()]));
  return { kind: entry.kind, name: name.trim(), project: projectId, ...settings };
}

/** An item typed by hand: each filled-in field's trimmed text; a blank optional field adds no key. */
export function manualItem(
  account: Account,
  fields: readonly ManualField[],
  name: string,
  projectId: string,
  typed: Record<string, string>,
): Service {
  const settings: Record<string, string> = {};
  for (const field of fields) {
    const text = (typed[field.key] ?? "").trim();
    if (text !== "") settings[field.key] = text;
  }
  return { kind: account.kind, name: name.trim(), project: projectId, account: account.id, ...settings };
}

/** The picked rows, in the reply's order, as items of the account. */
export function pickedItems(
  entry: ProviderEntry,
  account: Account,
  projectId: string,
  rows: readonly RemoteItem[],
  selected: ReadonlySet<string>,
  extra: Values,
): Service[] {
  return rows
    .filter((row) => selected.has(row.id))
    .map((row) => ({
      kind: account.kind,
      name: row.name,
      project: projectId,
      account: account.id,
      ...entry.item(row, extra),
    }));
}

/** Whether an item of this same account already watches the row. */
export function isWatched(entry: ProviderEntry, account: Account, services: readonly Service[], row: RemoteItem) {
  return services.some((service) => service.account === account.id && entry.watches(service, row));
}
