import { useState } from "react";
import { providerEntry } from "../catalogue/providers";
import { useTokenReplacement } from "../core/queries";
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
  const { replacing, waiting, replace: replaceToken } = useTokenReplacement(account.id);
  const { error, pending, run } = useRunner();
  const [token, setToken] = useState("");
  const busy = pending || replacing;

  const replace = () => {
    if (waiting()) return;
    void run(async () => {
      await replaceToken(token);
      nav.pop();
    });
  };

  return (
    <ScreenFrame
      title="Replace Token"
      form
      onBack={() => nav.pop()}
      error={error}
      action={<ActionButton label="Replace" onPress={replace} isDisabled={token.trim() === ""} isPending={busy} />}
    >
      <Hint>{providerEntry(account.kind)?.token.where ?? ""}</Hint>
      <TextEntry
        label="New API token"
        hint="It replaces the one in your Keychain."
        type="password"
        value={token}
        onChange={setToken}
      />
    </ScreenFrame>
  );
}
