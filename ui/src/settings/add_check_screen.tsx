import { useState } from "react";
import { checkEntry } from "../catalogue/providers";
import type { CheckEntry } from "../catalogue/types";
import { useConfigActions } from "../core/queries";
import { ActionButton, FieldEntries, TextEntry } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/stack_navigator";
import { appendServices } from "./config_changes";
import { checkItem } from "./new_items";
import { WithConfig } from "./with_config";

interface AddCheckScreenProps {
  nav: Nav;
  projectId: string;
  kind: string;
}

export function AddCheckScreen({ nav, projectId, kind }: AddCheckScreenProps) {
  const entry = checkEntry(kind);
  return (
    <WithConfig onBack={() => nav.pop()}>
      {() => (entry ? <AddCheckView nav={nav} projectId={projectId} entry={entry} /> : null)}
    </WithConfig>
  );
}

function AddCheckView({ nav, projectId, entry }: { nav: Nav; projectId: string; entry: CheckEntry }) {
  const { commit } = useConfigActions();
  const { error, pending, run } = useRunner();
  const [name, setName] = useState("");
  const [typed, setTyped] = useState<Record<string, string>>({});
  const filled = [name, ...entry.fields.map((field) => typed[field.key] ?? "")].every((text) => text.trim() !== "");

  const add = () =>
    run(async () => {
      await commit(appendServices([checkItem(entry, name, projectId, typed)]));
      nav.pop(2);
    });

  return (
    <ScreenFrame
      title={entry.title}
      onBack={() => nav.pop()}
      error={error}
      action={<ActionButton label="Add" onPress={add} isDisabled={!filled} isPending={pending} />}
    >
      <TextEntry
        label="Name"
        hint="Shown in the popover."
        placeholder={entry.namePlaceholder}
        value={name}
        onChange={setName}
      />
      <FieldEntries fields={entry.fields} values={typed} onChange={(key, text) => setTyped({ ...typed, [key]: text })} />
    </ScreenFrame>
  );
}
