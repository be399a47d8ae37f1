import type { ReactNode } from "react";
import { errorText } from "../core/bridge";
import { useConfig } from "../core/queries";
import type { Config } from "../core/types";
import { ScreenFrame } from "../frame/panel";

interface WithConfigProps {
  onBack: () => void;
  children: (config: Config) => ReactNode;
}

/**
 * Draws a settings screen once the configuration is read. Until then the screen keeps a
 * working Back, and shows why the configuration can't be read as soon as a read fails.
 */
export function WithConfig({ onBack, children }: WithConfigProps) {
  const config = useConfig();
  if (config.data) return children(config.data);
  const failure = config.error ?? config.failureReason;
  return <ScreenFrame title="Settings" onBack={onBack} error={failure ? errorText(failure) : undefined} />;
}
