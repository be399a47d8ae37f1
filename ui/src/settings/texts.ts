// Texts of the settings screens that depend on counts and answers.
import { errorText } from "../core/bridge";

const items = (n: number) => `${n} item${n === 1 ? "" : "s"}`;

/** A project row's description: how many items it holds. */
export const itemCountText = items;

export function projectDeleteWarning(name: string, itemCount: number): string {
  return `This deletes "${name}" and its ${items(itemCount)}. Accounts are not affected.`;
}

export function accountRemoveWarning(name: string, itemCount: number): string {
  const stops = itemCount > 0 ? ` and stops checking its ${items(itemCount)}` : "";
  return `This removes "${name}", deletes its token from your keyring${stops}.`;
}

export function itemDeleteWarning(name: string): string {
  return `This stops checking "${name}". Its account is not affected.`;
}

/**
 * An account row's description: its provider, then whether its token is stored once known, or
 * the keyring's text of a failed read.
 */
export function accountRowText(label: string, hasToken: boolean | undefined, failure: unknown): string {
  if (failure != null) return `${label} \u00b7 ${errorText(failure)}`;
  if (hasToken === undefined) return label;
  return `${label} \u00b7 ${hasToken ? "Connected" : "Token missing"}`;
}

/**
 * The Token row: the keyring's text of a failed read (as the item's own detail shows it), else
 * whether a token is stored once the keyring has answered.
 */
export function tokenStateText(hasToken: boolean | undefined, failure: unknown): string {
  if (failure != null) return errorText(failure);
  if (hasToken === undefined) return "Checking\u2026";
  return hasToken ? "Saved in your keyring" : "Missing";
}

export function choiceHint(choose: string): string {
  return `This token can see several ${choose.toLowerCase()}s. Choose the one to connect.`;
}
