import { checkEntry } from "../catalogue/providers";
import type { Nav } from "../nav/routes";
import { checkItem } from "./new_items";
import { TypedItemView } from "./typed_item_view";
import { WithConfig } from "./with_config";

interface AddCheckScreenProps {
  nav: Nav;
  projectId: string;
  kind: string;
}

export function AddCheckScreen({ nav, projectId, kind }: AddCheckScreenProps) {
  const entry = checkEntry(kind);
  return (
    <WithConfig onBack={() => nav.pop()}>
      {() =>
        entry ? (
          <TypedItemView
            nav={nav}
            title={entry.title}
            namePlaceholder={entry.namePlaceholder}
            fields={entry.fields}
            item={(name, typed) => checkItem(entry, name, projectId, typed)}
          />
        ) : null
      }
    </WithConfig>
  );
}
