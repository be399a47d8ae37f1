import { useState } from "react";
import { providerEntry, providerLabel } from "../catalogue/providers";
import { tokenAnswer, useConfigActions, useHasToken } from "../core/queries";
import type { Account, Config } from "../core/types";
import { ConfirmButton } from "../frame/confirm_button";
import { ActionButton, TextEntry } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { InfoRow, RowGroup } from "../frame/rows";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { renameAccount } from "./config_changes";
import { RenameAction } from "./shared_rows";
import { accountRemoveWarning, tokenStateText } from "./texts";
import { WithConfig } from "./with_config";

export function AccountScreen({ nav, id }: { nav: Nav; id: string }) {
  // A removal can fail after the account has gone from the file (the keyring kept its token):
  // its text still shows once the configuration read after it no longer has the account.
  const runner = useRunner();
  return (
    <WithConfig onBack={() => nav.pop()} error={runner.error}>
      {(config) => {
        const account = config.account.find((a) => a.id === id);
        return account ? <AccountView nav={nav} config={config} account={account} runner={runner} /> : null;
      }}
    </WithConfig>
  );
}

interface AccountViewProps {
  nav: Nav;
  config: Config;
  account: Account;
  runner: ReturnType<typeof useRunner>;
}

function AccountView({ nav, config, account, runner }: AccountViewProps) {
  const { commit, removeAccount } = useConfigActions();
  const { error, pending, run } = runner;
  const token = useHasToken(account.id);
  const [name, setName] = useState(account.name);
  const details = providerEntry(account.kind)?.details(account) ?? [];
  const itemCount = config.service.filter((service) => service.account === account.id).length;

  const rename = (newName: string) => run(() => commit(renameAccount(account.id, newName)));
  const remove = () =>
    run(async () => {
      await removeAccount(account.id);
      nav.home();
    });

  return (
    <ScreenFrame
      title={account.name}
      onBack={() => nav.pop()}
      error={error}
      action={<RenameAction typed={name} saved={account.name} pending={pending} onRename={rename} />}
    >
      <TextEntry label="Name" hint="Shown in Settings. Doesn't change what is read." value={name} onChange={setName} />
      <RowGroup title="Details">
        <InfoRow title="Provider" description={providerLabel(account.kind)} />
        {details.map(([title, text]) => (
          <InfoRow key={title} title={title} description={text} />
        ))}
        <InfoRow title="Token" description={tokenStateText(tokenAnswer(token), token.error ?? token.failureReason)} />
      </RowGroup>
      <ActionButton label="Replace Token" onPress={() => nav.push({ name: "replace-token", id: account.id })} />
      <ConfirmButton
        label="Remove Account"
        warning={accountRemoveWarning(account.name, itemCount)}
        onConfirm={remove}
      />
    </ScreenFrame>
  );
}
