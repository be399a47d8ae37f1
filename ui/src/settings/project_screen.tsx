import { useState } from "react";
import { describeItem } from "../catalogue/providers";
import { useConfigActions } from "../core/queries";
import type { Config, Project } from "../core/types";
import { ConfirmButton } from "../frame/confirm_button";
import { Hint, TextEntry } from "../frame/controls";
import { PlusIcon } from "../frame/icons";
import { ScreenFrame } from "../frame/panel";
import { RowCard, RowGroup } from "../frame/rows";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { deleteProject, renameProject } from "./config_changes";
import { RenameAction } from "./shared_rows";
import { projectDeleteWarning } from "./texts";
import { WithConfig } from "./with_config";

interface ProjectScreenProps {
  nav: Nav;
  id: string;
}

export function ProjectScreen({ nav, id }: ProjectScreenProps) {
  return (
    <WithConfig onBack={() => nav.pop()}>
      {(config) => {
        const project = config.project.find((p) => p.id === id);
        return project ? <ProjectView nav={nav} config={config} project={project} /> : null;
      }}
    </WithConfig>
  );
}

function ProjectView({ nav, config, project }: { nav: Nav; config: Config; project: Project }) {
  const { commit } = useConfigActions();
  const { error, pending, run } = useRunner();
  const [name, setName] = useState(project.name);
  const items = config.service
    .map((service, index) => ({ service, index }))
    .filter(({ service }) => service.project === project.id);

  const rename = (newName: string) => run(() => commit(renameProject(project.id, newName)));
  const remove = () =>
    run(async () => {
      await commit(deleteProject(project.id), { showWhenSaved: true });
      nav.pop();
    });

  return (
    <ScreenFrame
      title={project.name}
      onBack={() => nav.pop()}
      error={error}
      action={<RenameAction typed={name} saved={project.name} pending={pending} onRename={rename} />}
    >
      <TextEntry label="Name" hint="Shown as a section title in the popover." value={name} onChange={setName} />
      <RowGroup title="Items">
        {items.map(({ service, index }) => (
          <RowCard
            key={index}
            title={service.name}
            description={describeItem(service)}
            onPress={() => nav.push({ name: "item", index })}
          />
        ))}
        <RowCard
          title="Add Item"
          icon={<PlusIcon />}
          trailing={null}
          onPress={() => nav.push({ name: "add-item", projectId: project.id })}
        />
      </RowGroup>
      <Hint>An item is one thing that is checked: a Railway service, a Buildkite pipeline, a PostHog alert or a URL.</Hint>
      <ConfirmButton
        label="Delete Project"
        warning={projectDeleteWarning(project.name, items.length)}
        onConfirm={remove}
      />
    </ScreenFrame>
  );
}
