import { checkCatalogue } from "../catalogue/checks";
import { providerEntry } from "../catalogue/providers";
import type { Config } from "../core/types";
import { ScreenFrame } from "../frame/panel";
import { RowCard, RowGroup } from "../frame/rows";
import type { Nav } from "../nav/routes";
import { AddAccountRow } from "./shared_rows";
import { WithConfig } from "./with_config";

interface AddItemScreenProps {
  nav: Nav;
  projectId: string;
}

export function AddItemScreen({ nav, projectId }: AddItemScreenProps) {
  return (
    <WithConfig onBack={() => nav.pop()}>
      {(config) => <AddItemView nav={nav} projectId={projectId} config={config} />}
    </WithConfig>
  );
}

function AddItemView({ nav, projectId, config }: AddItemScreenProps & { config: Config }) {
  return (
    <ScreenFrame title="Add Item" onBack={() => nav.pop()}>
      <RowGroup title="Check">
        {checkCatalogue.map((entry) => (
          <RowCard
            key={entry.kind}
            title={entry.title}
            description={entry.summary}
            onPress={() => nav.push({ name: "add-check", projectId, kind: entry.kind })}
          />
        ))}
      </RowGroup>
      <RowGroup title="From an account">
        {config.account.map((account) => {
          const entry = providerEntry(account.kind);
          return (
            <RowCard
              key={account.id}
              title={account.name}
              description={entry?.pickHint}
              onPress={() =>
                nav.push({ name: entry?.manual ? "add-manual" : "pick", projectId, accountId: account.id })
              }
            />
          );
        })}
        <AddAccountRow nav={nav} />
      </RowGroup>
    </ScreenFrame>
  );
}
