import { Switch } from "@heroui/react";
import { providerLabel } from "../catalogue/providers";
import { tokenAnswer, useConfigActions, useHasToken, useUpdateCheck } from "../core/queries";
import type { ConfigChange } from "../core/save_queue";
import type { Account, Config } from "../core/types";
import { ControlHeading, Hint } from "../frame/controls";
import { PlusIcon } from "../frame/icons";
import { ScreenFrame } from "../frame/panel";
import { RowCard, RowGroup } from "../frame/rows";
import { Segmented } from "../frame/segmented";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { updateRowText } from "../updates/update_texts";
import { setInterval, setNotifications } from "./config_changes";
import { AddAccountRow } from "./shared_rows";
import { accountRowText, itemCountText } from "./texts";
import { WithConfig } from "./with_config";

const intervals = [
  { id: "30", text: "30 sec" },
  { id: "60", text: "1 min" },
  { id: "300", text: "5 min" },
  { id: "3600", text: "1 h" },
];

interface SettingsRootProps {
  nav: Nav;
  onClose: () => void;
}

export function SettingsRoot({ nav, onClose }: SettingsRootProps) {
  return <WithConfig onBack={onClose}>{(config) => <RootView config={config} nav={nav} onClose={onClose} />}</WithConfig>;
}

function RootView({ config, nav, onClose }: SettingsRootProps & { config: Config }) {
  const { commit } = useConfigActions();
  const { error, run } = useRunner();
  const update = useUpdateCheck();
  const save = (change: ConfigChange) => run(() => commit(change));
  const itemsIn = (projectId: string) => config.service.filter((service) => service.project === projectId).length;

  return (
    <ScreenFrame title="Settings" onBack={onClose} error={error}>
      <RowGroup title="Projects">
        {config.project.map((project) => (
          <RowCard
            key={project.id}
            title={project.name}
            description={itemCountText(itemsIn(project.id))}
            onPress={() => nav.push({ name: "project", id: project.id })}
          />
        ))}
        <RowCard
          title="New Project"
          icon={<PlusIcon />}
          trailing={null}
          onPress={() => nav.push({ name: "new-project" })}
        />
        {config.project.length >= 2 ? (
          <RowCard title="Reorder Projects" onPress={() => nav.push({ name: "order-projects" })} />
        ) : null}
      </RowGroup>
      <Hint>A project is an app or site you monitor. Each one is a section in the popover.</Hint>
      <RowGroup title="Accounts">
        {config.account.map((account) => (
          <AccountRow key={account.id} account={account} onPress={() => nav.push({ name: "account", id: account.id })} />
        ))}
        <AddAccountRow nav={nav} />
      </RowGroup>
      <Hint>Accounts let quorvel read from your services. Their tokens are kept in your Keychain.</Hint>
      <RowGroup title="quorvel">
        <RowCard title="Updates" description={updateRowText(update.data)} onPress={() => nav.push({ name: "updates" })} />
      </RowGroup>
      <div className="flex flex-col gap-2">
        <ControlHeading>Check every</ControlHeading>
        <Segmented
          label="Check every"
          segments={intervals}
          selected={String(config.interval_secs)}
          onSelect={(id) => save(setInterval(Number(id)))}
        />
      </div>
      <div className="flex flex-col gap-1">
        <Switch isSelected={config.notifications} onChange={(on) => save(setNotifications(on))}>
          <Switch.Content>
            <Switch.Control>
              <Switch.Thumb />
            </Switch.Control>
            Notify when something fails
          </Switch.Content>
        </Switch>
        <Hint>You're alerted after two failed checks in a row, and again when it recovers.</Hint>
      </div>
    </ScreenFrame>
  );
}

function AccountRow({ account, onPress }: { account: Account; onPress: () => void }) {
  const token = useHasToken(account.id);
  return (
    <RowCard
      title={account.name}
      description={accountRowText(providerLabel(account.kind), tokenAnswer(token))}
      onPress={onPress}
    />
  );
}
