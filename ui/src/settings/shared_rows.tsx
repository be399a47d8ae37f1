// Pieces that more than one settings screen shows.
import { ActionButton } from "../frame/controls";
import { PlusIcon } from "../frame/icons";
import { RowCard } from "../frame/rows";
import type { Nav } from "../nav/routes";

/** Opens the provider list to connect a new account. */
export function AddAccountRow({ nav }: { nav: Nav }) {
  return <RowCard title="Add Account" icon={<PlusIcon />} trailing={null} onPress={() => nav.push({ name: "add-account" })} />;
}

interface RenameActionProps {
  typed: string;
  saved: string;
  pending: boolean;
  onRename: (name: string) => void;
}

/** "Rename", offered only while the trimmed text is a new, non-blank name. */
export function RenameAction({ typed, saved, pending, onRename }: RenameActionProps) {
  const name = typed.trim();
  if (name === "" || name === saved) return null;
  return <ActionButton label="Rename" onPress={() => onRename(name)} isPending={pending} />;
}
