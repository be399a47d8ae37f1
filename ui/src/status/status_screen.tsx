import { Button, Chip, EmptyState } from "@heroui/react";
import { openLink } from "../core/bridge";
import { requestRefresh } from "../core/queries";
import type { ServiceStatus } from "../core/types";
import { RefreshIcon, SlidersIcon } from "../frame/icons";
import { Panel, PanelBody, PanelHeader } from "../frame/panel";
import { RowCard, RowGroup } from "../frame/rows";
import { UpdateBanner } from "../updates/update_banner";
import { levelLook } from "./levels";
import { groupByProject, summarize } from "./summary";

interface StatusScreenProps {
  statuses: ServiceStatus[];
  onOpenSettings: () => void;
}

export function StatusScreen({ statuses, onOpenSettings }: StatusScreenProps) {
  const summary = summarize(statuses);
  return (
    <Panel>
      <PanelHeader>
        <div className="flex min-w-0 flex-1">
          <Chip variant="soft" color={levelLook[summary.level].color} className="min-w-0">
            <Chip.Label className="truncate">{summary.text}</Chip.Label>
          </Chip>
        </div>
        <Button isIconOnly variant="ghost" size="sm" aria-label="Refresh" onPress={requestRefresh}>
          <RefreshIcon />
        </Button>
        <Button isIconOnly variant="ghost" size="sm" aria-label="Settings" onPress={onOpenSettings}>
          <SlidersIcon />
        </Button>
      </PanelHeader>
      <PanelBody>
        <UpdateBanner />
        {statuses.length === 0 ? (
          <div className="flex flex-1 flex-col items-center justify-center gap-3">
            <EmptyState>Nothing to show yet.</EmptyState>
            <Button size="sm" onPress={onOpenSettings}>
              Set Up
            </Button>
          </div>
        ) : (
          groupByProject(statuses).map((group) => (
            <RowGroup key={group.title} title={group.title}>
              {group.statuses.map((status) => (
                <StatusRow key={status.id} status={status} />
              ))}
            </RowGroup>
          ))
        )}
      </PanelBody>
    </Panel>
  );
}

function StatusRow({ status }: { status: ServiceStatus }) {
  const look = levelLook[status.level];
  const url = status.url;
  const title = (
    <>
      {status.name}
      {status.account !== null ? <span className="ml-1.5 font-normal text-muted">{status.account}</span> : null}
    </>
  );
  return (
    <RowCard
      title={title}
      description={status.detail}
      onPress={() => url !== null && openLink(url)}
      trailing={
        <Chip variant="soft" color={look.color} size="sm">
          {look.text}
        </Chip>
      }
    />
  );
}
