import { useState } from "react";
import { providerEntry } from "../catalogue/providers";
import type { ManualField } from "../catalogue/types";
import { useConfigActions } from "../core/queries";
import type { Account } from "../core/types";
import { ActionButton, FieldEntries, TextEntry } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/stack_navigator";
import { appendServices } from "./config_changes";
import { manualItem } from "./new_items";
import { WithConfig } from "./with_config";

interface AddManualScreenProps {
  nav: Nav;
  projectId: string;
  accountId: string;
}

export function AddManualScreen({ nav, projectId, accountId }: AddManualScreenProps) {
  return (
    <WithConfig onBack={() => nav.pop()}>
      {(config) => {
        const account = config.account.find((a) => a.id === accountId);
        const fields = account ? providerEntry(account.kind)?.manual : undefined;
        return account && fields ? (
          <AddManualView nav={nav} projectId={projectId} account={account} fields={fields} />
        ) : null;
      }}
    </WithConfig>
  );
}

interface AddManualViewProps {
  nav: Nav;
  projectId: string;
  account: Account;
  fields: ManualField[];
}

function AddManualView({ nav, projectId, account, fields }: AddManualViewProps) {
  const { commit } = useConfigActions();
  const { error, pending, run } = useRunner();
  const [name, setName] = useState("");
  const [typed, setTyped] = useState<Record<string, string>>({});
  const required = fields.filter((field) => !field.optional).map((field) => typed[field.key] ?? "");
  const filled = [name, ...required].every((text) => text.trim() !== "");

  const add = () =>
    run(async () => {
      await commit(appendServices([manualItem(account, fields, name, projectId, typed)]));
      nav.pop(2);
    });

  return (
    <ScreenFrame
      title={account.name}
      onBack={() => nav.pop()}
      error={error}
      action={<ActionButton label="Add" onPress={add} isDisabled={!filled} isPending={pending} />}
    >
      <TextEntry label="Name" hint="Shown in the popover." value={name} onChange={setName} />
      <FieldEntries fields={fields} values={typed} onChange={(key, text) => setTyped({ ...typed, [key]: text })} />
    </ScreenFrame>
  );
}
