import { useState } from "react";
import { useStatuses } from "./core/queries";
import { StackNavigator } from "./nav/stack_navigator";
import { useForgetLeftScreens } from "./nav/transition_records";
import { StatusScreen } from "./status/status_screen";

/** The status screen, or the settings in its place; the status list stays live under both. */
export function PageRoot() {
  const [view, setView] = useState<"status" | "settings">("status");
  const statuses = useStatuses();
  useForgetLeftScreens(view);
  if (view === "settings") return <StackNavigator onClose={() => setView("status")} />;
  return <StatusScreen statuses={statuses.data ?? []} onOpenSettings={() => setView("settings")} />;
}
