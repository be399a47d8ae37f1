import { useState } from "react";
import { fieldsReady, type ReadyField } from "../catalogue/checks";
import { useConfigActions } from "../core/queries";
import type { Service } from "../core/types";
import { ActionButton, FieldEntries, TextEntry, type EntryField } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { appendServices } from "./config_changes";

type Typed = Record<string, string>;

interface TypedItemViewProps {
  nav: Nav;
  title: string;
  namePlaceholder?: string;
  /** The item's fields: each required unless optional. */
  fields: readonly (EntryField & ReadyField)[];
  item: (name: string, typed: Typed) => Service;
}

/** A new item typed by hand: its name and fields; Add saves it and goes back past Add Item. */
export function TypedItemView({ nav, title, namePlaceholder, fields, item }: TypedItemViewProps) {
  const { commit } = useConfigActions();
  const { error, pending, run } = useRunner();
  const [name, setName] = useState("");
  const [typed, setTyped] = useState<Typed>({});
  const filled = name.trim() !== "" && fieldsReady(fields, typed);

  const add = () =>
    run(async () => {
      await commit(appendServices([item(name, typed)]));
      nav.pop(2);
    });

  return (
    <ScreenFrame
      title={title}
      form
      onBack={() => nav.pop()}
      error={error}
      action={<ActionButton label="Add" onPress={add} isDisabled={!filled} isPending={pending} />}
    >
      <TextEntry
        label="Name"
        hint="Shown in the popover."
        placeholder={namePlaceholder}
        value={name}
        onChange={setName}
      />
      <FieldEntries fields={fields} values={typed} onChange={(key, text) => setTyped({ ...typed, [key]: text })} />
    </ScreenFrame>
  );
}
