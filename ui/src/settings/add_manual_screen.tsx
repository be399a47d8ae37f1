import { providerEntry } from "../catalogue/providers";
import type { Nav } from "../nav/routes";
import { manualItem } from "./new_items";
import { TypedItemView } from "./typed_item_view";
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
        if (!account || !fields) return null;
        return (
          <TypedItemView
            nav={nav}
            title={account.name}
            fields={fields}
            item={(name, typed) => manualItem(account, fields, name, projectId, typed)}
          />
        );
      }}
    </WithConfig>
  );
}
