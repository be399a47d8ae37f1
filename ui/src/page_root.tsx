import { lazy, Suspense, useState, useTransition } from "react";
import { useStatuses } from "./core/queries";
import { useForgetLeftScreens } from "./nav/transition_records";
import { StatusScreen } from "./status/status_screen";

// The settings are a script of their own, fetched the first time they open: the popover's
// usual view never parses or runs them.
const StackNavigator = lazy(() => import("./nav/stack_navigator").then((m) => ({ default: m.StackNavigator })));

/** The status screen, or the settings in its place; the status list stays live under both. */
export function PageRoot() {
  const [view, setView] = useState<"status" | "settings">("status");
  const [, startTransition] = useTransition();
  const statuses = useStatuses();
  useForgetLeftScreens(view);
  if (view === "settings")
    return (
      <Suspense>
        <StackNavigator onClose={() => setView("status")} />
      </Suspense>
    );
  return (
    <StatusScreen
      statuses={statuses.data ?? []}
      onOpenSettings={() => startTransition(() => setView("settings"))}
    />
  );
}
