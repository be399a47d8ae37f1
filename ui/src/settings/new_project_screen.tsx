import { useState } from "react";
import { newId, useConfigActions } from "../core/queries";
import { ActionButton, TextEntry } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { appendProject } from "./config_changes";
import { WithConfig } from "./with_config";

export function NewProjectScreen({ nav }: { nav: Nav }) {
  return <WithConfig onBack={() => nav.pop()}>{() => <NewProjectView nav={nav} />}</WithConfig>;
}

function NewProjectView({ nav }: { nav: Nav }) {
  const { commit } = useConfigActions();
  const { error, pending, run } = useRunner();
  const [name, setName] = useState("");

  const create = () =>
    run(async () => {
      const id = newId("project");
      await commit(appendProject({ id, name: name.trim() }));
      nav.replace({ name: "project", id });
    });

  return (
    <ScreenFrame
      title="New Project"
      form
      onBack={() => nav.pop()}
      error={error}
      action={<ActionButton label="Create" onPress={create} isDisabled={name.trim() === ""} isPending={pending} />}
    >
      <TextEntry
        label="Name"
        hint="Shown as a section title in the popover, for example the name of your app."
        placeholder="My App"
        value={name}
        onChange={setName}
      />
    </ScreenFrame>
  );
}
