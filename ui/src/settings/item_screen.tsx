import { useState } from "react";
import { fieldsReady } from "../catalogue/checks";
import { accountTitle, checkEntry, providerEntry } from "../catalogue/providers";
import { useConfigActions } from "../core/queries";
import type { Config, Service, SettingValue } from "../core/types";
import { ConfirmButton } from "../frame/confirm_button";
import { ActionButton, FieldEntries, TextEntry } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { InfoRow, RowGroup } from "../frame/rows";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { removeService, replaceService } from "./config_changes";
import { hasChanges, updatedItem, type Edits } from "./item_edit";
import { itemDeleteWarning } from "./texts";
import { WithConfig } from "./with_config";

interface ItemScreenProps {
  nav: Nav;
  index: number;
}

export function ItemScreen({ nav, index }: ItemScreenProps) {
  return (
    <WithConfig onBack={() => nav.pop()}>
      {(config) => {
        const saved = config.service[index];
        return saved ? <ItemView nav={nav} index={index} config={config} saved={saved} /> : null;
      }}
    </WithConfig>
  );
}

function ItemView({ nav, index, config, saved }: ItemScreenProps & { config: Config; saved: Service }) {
  const { commit } = useConfigActions();
  const { error, pending, run } = useRunner();
  const [name, setName] = useState(saved.name);
  const [edits, setEdits] = useState<Edits>({});
  const current = { ...saved, ...edits };
  const setValue = (key: string, value: SettingValue) => setEdits({ ...edits, [key]: value });
  const check = checkEntry(saved.kind);
  const Editor = check ? undefined : providerEntry(saved.kind)?.Editor;
  const account = config.account.find((a) => a.id === saved.account);
  // A check's settings are all required: clearing one is no update, however it differs.
  const complete = name.trim() !== "" && (!check || fieldsReady(check.fields, current));

  const update = () =>
    run(async () => {
      await commit(replaceService({ index, saved }, updatedItem(saved, name, edits)));
      nav.pop();
    });
  const remove = () =>
    run(async () => {
      await commit(removeService({ index, saved }), { showWhenSaved: true });
      nav.pop();
    });

  return (
    <ScreenFrame
      title={saved.name}
      form
      onBack={() => nav.pop()}
      error={error}
      action={
        hasChanges(saved, name, edits) ? (
          <ActionButton label="Update" onPress={update} isDisabled={!complete} isPending={pending} />
        ) : null
      }
    >
      <TextEntry
        label="Name"
        hint="Shown in the popover. Renaming doesn't change what is checked."
        value={name}
        onChange={setName}
      />
      {check ? (
        <FieldEntries
          fields={check.fields.map(({ key, label }) => ({ key, label }))}
          values={current}
          onChange={setValue}
        />
      ) : null}
      {Editor ? <Editor values={current} setValue={setValue} /> : null}
      {account ? (
        <RowGroup title="Details">
          <InfoRow title="Account" description={accountTitle(account)} />
        </RowGroup>
      ) : null}
      <ConfirmButton label="Delete Item" warning={itemDeleteWarning(saved.name)} onConfirm={remove} />
    </ScreenFrame>
  );
}
