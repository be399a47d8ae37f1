import { useState } from "react";
import { providerEntry } from "../catalogue/providers";
import type { ProviderEntry, Values } from "../catalogue/types";
import { errorText } from "../core/bridge";
import { useConfigActions, useRemote } from "../core/queries";
import type { Account, Config } from "../core/types";
import { ActionButton, Hint } from "../frame/controls";
import { CheckIcon } from "../frame/icons";
import { ScreenFrame } from "../frame/panel";
import { RowCard, RowGroup } from "../frame/rows";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { appendServices } from "./config_changes";
import { isWatched, pickedItems } from "./new_items";
import { WithConfig } from "./with_config";

interface PickScreenProps {
  nav: Nav;
  projectId: string;
  accountId: string;
}

export function PickScreen({ nav, projectId, accountId }: PickScreenProps) {
  return (
    <WithConfig onBack={() => nav.pop()}>
      {(config) => {
        const account = config.account.find((a) => a.id === accountId);
        if (!account) return null;
        const entry = providerEntry(account.kind);
        // An account of a kind this page doesn't know offers nothing to pick, but Back still works.
        if (!entry) return <ScreenFrame title={account.name} onBack={() => nav.pop()} />;
        return <PickView nav={nav} projectId={projectId} config={config} account={account} entry={entry} />;
      }}
    </WithConfig>
  );
}

interface PickViewProps {
  nav: Nav;
  projectId: string;
  config: Config;
  account: Account;
  entry: ProviderEntry;
}

function PickView({ nav, projectId, config, account, entry }: PickViewProps) {
  const { commit } = useConfigActions();
  const { error, pending, run } = useRunner();
  const remote = useRemote(account);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [extra, setExtra] = useState<Values>(entry.pick?.initial ?? {});
  const rows = remote.data;
  const projectName = config.project.find((p) => p.id === projectId)?.name ?? "";

  function toggle(id: string) {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setSelected(next);
  }

  const add = () =>
    run(async () => {
      await commit(appendServices(pickedItems(entry, account, projectId, rows ?? [], selected, extra)));
      nav.pop(2);
    });

  const Extra = entry.pick?.Extra;
  return (
    <ScreenFrame
      title={account.name}
      onBack={() => nav.pop()}
      error={error}
      action={
        <ActionButton
          label={selected.size > 0 ? `Add ${selected.size}` : "Add"}
          onPress={add}
          isDisabled={selected.size === 0}
          isPending={pending}
        />
      }
    >
      {rows === undefined && remote.error === null ? (
        <Hint>Loading {entry.noun}&hellip;</Hint>
      ) : null}
      {remote.error !== null ? (
        <>
          <p className="px-1 text-sm text-danger">{errorText(remote.error)}</p>
          <ActionButton label="Try Again" onPress={() => void remote.refetch()} isPending={remote.isFetching} />
        </>
      ) : null}
      {rows !== undefined ? (
        <>
          <RowGroup>
            {rows.map((row) => {
              const watched = isWatched(entry, account, config.service, row);
              return (
                <RowCard
                  key={row.id}
                  title={row.name}
                  description={watched ? "Already added" : (row.environment_name ?? undefined)}
                  trailing={selected.has(row.id) ? <CheckIcon /> : null}
                  onPress={() => !watched && toggle(row.id)}
                />
              );
            })}
          </RowGroup>
          {Extra ? <Extra selected={selected} values={extra} setValues={setExtra} /> : null}
          <Hint>
            Choose the {entry.noun} to watch in {projectName}.
          </Hint>
        </>
      ) : null}
    </ScreenFrame>
  );
}
