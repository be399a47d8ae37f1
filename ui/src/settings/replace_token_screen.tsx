import { useState } from "react";
import { providerEntry } from "../catalogue/providers";
import { useConfigActions } from "../core/queries";
import type { Account } from "../core/types";
import { ActionButton, Hint, TextEntry } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { WithConfig } from "./with_config";

export function ReplaceTokenScreen({ nav, id }: { nav: Nav; id: string }) {
  return (
    <WithConfig onBack={() => nav.pop()}>
      {(config) => {
        const account = config.account.find((a) => a.id === id);
        return account ? <ReplaceTokenView nav={nav} account={account} /> : null;
      }}
    </WithConfig>
  );
}

function ReplaceTokenView({ nav, account }: { nav: Nav; account: Account }) {
  const { replaceToken } = useConfigActions();
  const { error, pending, run } = useRunner();
  const [token, setToken] = useState("");

  const replace = () =>
    run(async () => {
      await replaceToken(account.id, token);
      nav.pop();
    });

  return (
    <ScreenFrame
      title="Replace Token"
      form
      onBack={() => nav.pop()}
      error={error}
      action={<ActionButton label="Replace" onPress={replace} isDisabled={token.trim() === ""} isPending={pending} />}
    >
      <Hint>{providerEntry(account.kind)?.token.where ?? ""}</Hint>
      <TextEntry
        label="New API token"
        hint="It replaces the one in your keyring."
        type="password"
        value={token}
        onChange={setToken}
      />
    </ScreenFrame>
  );
}
