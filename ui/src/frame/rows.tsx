import type { ReactNode } from "react";
import { ChevronIcon } from "./icons";

function RowText({ title, description }: { title: ReactNode; description?: ReactNode }) {
  return (
    <span className="flex min-w-0 flex-1 flex-col">
      <span className="card__title truncate">{title}</span>
      {/* A description wraps: a failure's detail or a path must be readable in full. */}
      {description ? <span className="card__description break-words">{description}</span> : null}
    </span>
  );
}

const rowLook = "flex w-full items-center gap-3 px-3 py-2.5 text-left";

interface RowCardProps {
  title: ReactNode;
  description?: ReactNode;
  onPress: () => void;
  icon?: ReactNode;
  /** The trailing element; the chevron when left out, nothing when null. */
  trailing?: ReactNode | null;
}

/** A pressable row: a native button so the keyboard reaches it. */
export function RowCard({ title, description, onPress, icon, trailing = <ChevronIcon /> }: RowCardProps) {
  return (
    <button
      type="button"
      className={`${rowLook} cursor-pointer outline-none hover:bg-surface-secondary focus-visible:bg-surface-secondary focus-visible:outline-2 focus-visible:outline-solid focus-visible:-outline-offset-2 focus-visible:outline-focus`}
      onClick={onPress}
    >
      {icon ? <span className="text-accent">{icon}</span> : null}
      <RowText title={title} description={description} />
      {trailing === null ? null : <span className="shrink-0 text-muted">{trailing}</span>}
    </button>
  );
}

/** A row that only shows a title and its text. */
export function InfoRow({ title, description }: { title: ReactNode; description?: ReactNode }) {
  return (
    <div className={rowLook}>
      <RowText title={title} description={description} />
    </div>
  );
}

/** A plain row with controls of its own at the right. */
export function ControlRow({ title, children }: { title: ReactNode; children: ReactNode }) {
  return (
    <div className={`${rowLook} py-1.5`}>
      <RowText title={title} />
      {children}
    </div>
  );
}

/** Rows under an optional header, drawn as one rounded card. */
export function RowGroup({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-1">
      {title ? <h2 className="header">{title}</h2> : null}
      <div className="flex flex-col divide-y divide-separator overflow-hidden rounded-2xl bg-surface shadow-surface">
        {children}
      </div>
    </section>
  );
}
