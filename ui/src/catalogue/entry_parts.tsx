// Pieces that many provider entries share.
import { TextEntry } from "../frame/controls";
import type { Account, RemoteItem, Service } from "../core/types";
import { settingText } from "../core/setting_text";
import type { EditorProps, ProviderEntry, Settings } from "./types";

/** An item that keeps the picked row's id in `key`, and is watched when that key matches. */
export function pickedAs(key: string): Pick<ProviderEntry, "item" | "watches"> {
  return {
    item: (row: RemoteItem) => ({ [key]: row.id }),
    watches: (service: Service, row: RemoteItem) => settingText(service[key]) === row.id,
  };
}

/** As `pickedAs`, for a kind that can follow one branch; a new item follows every branch. */
export function pickedWithBranch(key: string): Pick<ProviderEntry, "item" | "watches"> {
  const picked = pickedAs(key);
  return { ...picked, item: (row, extra) => ({ ...picked.item(row, extra), branch: null }) };
}

/** An account that keeps the chosen candidate's key in `key`, shown under `title`. */
export function accountKeyAs(key: string, title: string): Pick<ProviderEntry, "account" | "details"> {
  return {
    account: (candidate) => ({ [key]: candidate.key }),
    details: (account: Account) => [[title, settingText(account[key])]],
  };
}

export const noAccountSettings: Pick<ProviderEntry, "account" | "details"> = {
  account: (): Settings => ({}),
  details: () => [],
};

/** A description followed by " · " and the branch when the item follows one. */
export function withBranch(text: string, service: Service): string {
  const branch = settingText(service.branch);
  return branch ? `${text} \u00b7 ${branch}` : text;
}

function branchEditor(hint: string) {
  return function BranchEditor({ values, setValue }: EditorProps) {
    return (
      <TextEntry
        label="Branch"
        placeholder="main"
        hint={hint}
        value={settingText(values.branch)}
        onChange={(text) => setValue("branch", text)}
      />
    );
  };
}

export const RunBranchEditor = branchEditor("Leave empty to follow the latest run on any branch.");
export const BuildBranchEditor = branchEditor("Leave empty to follow the latest build on any branch.");
