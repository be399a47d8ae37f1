import type { ReactNode } from "react";
import { errorText } from "../core/bridge";
import { useConfig } from "../core/queries";
import type { Config } from "../core/types";
import { ScreenFrame } from "../frame/panel";

interface WithConfigProps {
  onBack: () => void;
  /** The text of the screen's last failed action, which may have taken its subject away. */
  error?: string;
  /** The screen for the configuration; null when its subject is no longer in it. */
  children: (config: Config) => ReactNode;
}

/**
 * Draws a settings screen once the configuration is read. Until then, and when the screen's
 * subject has gone (removed here or in the file), the screen keeps a working Back, and shows
 * why the configuration can't be read as soon as a read fails.
 */
export function WithConfig({ onBack, error, children }: WithConfigProps) {
  const config = useConfig();
  const drawn = config.data ? children(config.data) : null;
  if (drawn !== null && drawn !== undefined) return drawn;
  const failure = config.error ?? config.failureReason;
  return <ScreenFrame title="Settings" onBack={onBack} error={failure ? errorText(failure) : error} />;
}
