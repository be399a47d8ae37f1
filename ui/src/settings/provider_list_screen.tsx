import { providerCatalogue } from "../catalogue/providers";
import { ScreenFrame } from "../frame/panel";
import { RowCard, RowGroup } from "../frame/rows";
import type { Nav } from "../nav/routes";

export function ProviderListScreen({ nav }: { nav: Nav }) {
  return (
    <ScreenFrame title="Add Account" onBack={() => nav.pop()}>
      <RowGroup>
        {providerCatalogue.map((entry) => (
          <RowCard
            key={entry.kind}
            title={entry.label}
            description={entry.summary}
            onPress={() => nav.push({ name: "connect", provider: entry.kind })}
          />
        ))}
      </RowGroup>
    </ScreenFrame>
  );
}
