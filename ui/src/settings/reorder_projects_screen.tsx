import { Button } from "@heroui/react";
import { useConfigActions } from "../core/queries";
import type { Config } from "../core/types";
import { Hint } from "../frame/controls";
import { DownIcon, UpIcon } from "../frame/icons";
import { ScreenFrame } from "../frame/panel";
import { ControlRow, RowGroup } from "../frame/rows";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { moveProject } from "./config_changes";
import { WithConfig } from "./with_config";

export function ReorderProjectsScreen({ nav }: { nav: Nav }) {
  return <WithConfig onBack={() => nav.pop()}>{(config) => <ReorderView nav={nav} config={config} />}</WithConfig>;
}

function ReorderView({ nav, config }: { nav: Nav; config: Config }) {
  const { commit } = useConfigActions();
  const { error, run } = useRunner();
  const move = (id: string, step: -1 | 1) => run(() => commit(moveProject(id, step)));
  const last = config.project.length - 1;

  return (
    <ScreenFrame title="Reorder Projects" onBack={() => nav.pop()} error={error}>
      <RowGroup>
        {config.project.map((project, position) => (
          <ControlRow key={project.id} title={project.name}>
            <Button
              isIconOnly
              variant="ghost"
              size="sm"
              aria-label={`Move ${project.name} up`}
              isDisabled={position === 0}
              onPress={() => move(project.id, -1)}
            >
              <UpIcon />
            </Button>
            <Button
              isIconOnly
              variant="ghost"
              size="sm"
              aria-label={`Move ${project.name} down`}
              isDisabled={position === last}
              onPress={() => move(project.id, 1)}
            >
              <DownIcon />
            </Button>
          </ControlRow>
        ))}
      </RowGroup>
      <Hint>The popover shows projects in this order.</Hint>
    </ScreenFrame>
  );
}
