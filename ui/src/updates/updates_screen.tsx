import { errorText } from "../core/bridge";
import { startInstall, useUpdateCheck } from "../core/queries";
import { ActionButton, Hint } from "../frame/controls";
import { ScreenFrame } from "../frame/panel";
import { InfoRow, RowGroup } from "../frame/rows";
import { useRunner } from "../frame/use_runner";
import type { Nav } from "../nav/routes";
import { shownNotes, updateStatusText } from "./update_texts";

export function UpdatesScreen({ nav }: { nav: Nav }) {
  const update = useUpdateCheck();
  const { error, pending, run } = useRunner();
  const answer = update.data;
  const available = answer?.available;
  const notes = shownNotes(answer);
  const status = updateStatusText({
    answer,
    failure: update.error === null ? undefined : errorText(update.error),
    checking: update.isFetching,
  });
  return (
    <ScreenFrame title="Updates" onBack={() => nav.pop()} error={error}>
      <RowGroup>
        <InfoRow title="Version" description={answer?.current ?? "\u2026"} />
        <InfoRow title="Status" description={status} />
      </RowGroup>
      {available ? (
        <>
          <ActionButton
            label={`Install ${available.version} and restart`}
            isPending={pending}
            onPress={() => run(startInstall)}
          />
          {notes ? <Hint>{notes}</Hint> : null}
        </>
      ) : (
        <ActionButton
          label="Check for updates"
          isPending={update.isFetching}
          onPress={() => void update.refetch()}
        />
      )}
      <Hint>quorvel checks for updates by itself. Every update is free, and signed so it can&apos;t be swapped.</Hint>
    </ScreenFrame>
  );
}
