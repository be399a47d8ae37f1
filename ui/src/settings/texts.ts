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
  return `This removes "${name}", deletes its token from your Keychain${stops}.`;
}

export function itemDeleteWarning(name: string): string {
  return `This stops checking "${name}". Its account is not affected.`;
}

/** An account row's description: its provider, then whether its token is stored once known. */
export function accountRowText(label: string, hasToken: boolean | undefined): string {
  if (hasToken === undefined) return label;
  return `${label} \u00b7 ${hasToken ? "Connected" : "Token missing"}`;
}

/**
 * The Token row: whether a token is stored once known; without an answer, the text of a failed
 * read (as the item's own detail shows it), else that the answer is on its way.
 */
export function tokenStateText(hasToken: boolean | undefined, failure: unknown): string {
  if (hasToken !== undefined) return hasToken ? "Saved in your Keychain" : "Missing";
  return failure == null ? "Checking\u2026" : errorText(failure);
}

export function choiceHint(choose: string): string {
  return `This token can see several ${choose.toLowerCase()}s. Choose the one to connect.`;
}
