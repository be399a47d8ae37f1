import { Fragment, useMemo, useReducer, type ReactNode } from "react";
import { AccountScreen } from "../settings/account_screen";
import { AddCheckScreen } from "../settings/add_check_screen";
import { AddItemScreen } from "../settings/add_item_screen";
import { AddManualScreen } from "../settings/add_manual_screen";
import { ConnectScreen } from "../settings/connect_screen";
import { ItemScreen } from "../settings/item_screen";
import { NewProjectScreen } from "../settings/new_project_screen";
import { PickScreen } from "../settings/pick_screen";
import { ProjectScreen } from "../settings/project_screen";
import { ProviderListScreen } from "../settings/provider_list_screen";
import { ReorderProjectsScreen } from "../settings/reorder_projects_screen";
import { ReplaceTokenScreen } from "../settings/replace_token_screen";
import { SettingsRoot } from "../settings/settings_root";
import { UpdatesScreen } from "../updates/updates_screen";
import { navigate, screenKey, type Nav, type Route } from "./routes";
import { useForgetLeftScreens } from "./transition_records";

function screenOf(route: Route, nav: Nav): ReactNode {
  switch (route.name) {
    case "project":
      return <ProjectScreen nav={nav} id={route.id} />;
    case "new-project":
      return <NewProjectScreen nav={nav} />;
    case "order-projects":
      return <ReorderProjectsScreen nav={nav} />;
    case "add-item":
      return <AddItemScreen nav={nav} projectId={route.projectId} />;
    case "add-check":
      return <AddCheckScreen nav={nav} projectId={route.projectId} kind={route.kind} />;
    case "add-manual":
      return <AddManualScreen nav={nav} projectId={route.projectId} accountId={route.accountId} />;
    case "pick":
      return <PickScreen nav={nav} projectId={route.projectId} accountId={route.accountId} />;
    case "item":
      return <ItemScreen nav={nav} index={route.index} />;
    case "account":
      return <AccountScreen nav={nav} id={route.id} />;
    case "replace-token":
      return <ReplaceTokenScreen nav={nav} id={route.id} />;
    case "add-account":
      return <ProviderListScreen nav={nav} />;
    case "connect":
      return <ConnectScreen nav={nav} provider={route.provider} />;
    case "updates":
      return <UpdatesScreen nav={nav} />;
  }
}

/** The settings screens as a stack of routes; the settings root when the stack is empty. */
export function StackNavigator({ onClose }: { onClose: () => void }) {
  const [stack, dispatch] = useReducer(navigate, []);
  const nav = useMemo<Nav>(
    () => ({
      push: (route) => dispatch({ step: "push", route }),
      pop: (count = 1) => dispatch({ step: "pop", count }),
      replace: (route) => dispatch({ step: "replace", route }),
      home: () => dispatch({ step: "home" }),
    }),
    [],
  );
  const top = stack.at(-1);
  useForgetLeftScreens(screenKey(top));
  return (
    <Fragment key={screenKey(top)}>{top ? screenOf(top, nav) : <SettingsRoot nav={nav} onClose={onClose} />}</Fragment>
  );
}
