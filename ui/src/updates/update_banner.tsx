import { startInstall, useUpdateCheck } from "../core/queries";
import { ActionButton } from "../frame/controls";
import { useRunner } from "../frame/use_runner";
import { shownNotes } from "./update_texts";

/** The status screen's announcement of a found update; nothing when there is none. */
export function UpdateBanner() {
  const update = useUpdateCheck();
  const { error, pending, run } = useRunner();
  const answer = update.data;
  if (!answer?.available) return null;
  const notes = shownNotes(answer);
  return (
    <section className="flex flex-col gap-2 rounded-2xl bg-surface p-3 shadow-surface">
      <div className="flex items-baseline gap-2">
        <h2 className="min-w-0 flex-1 text-base font-semibold">quorvel {answer.available.version} is out</h2>
        <span className="shrink-0 text-sm text-muted">you have {answer.current}</span>
      </div>
      {notes ? <p className="text-sm text-muted">{notes}</p> : null}
      {error ? <p className="text-sm text-danger">{error}</p> : null}
      <div>
        <ActionButton label="Install and restart" onPress={() => run(startInstall)} isPending={pending} />
      </div>
    </section>
  );
}
