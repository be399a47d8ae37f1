import { Button } from "@heroui/react";
import { useEffect, useRef, type ReactNode } from "react";
import { BackIcon } from "./icons";

/** The one visible shape of every screen: a rounded panel in a transparent window. */
export function Panel({ children }: { children: ReactNode }) {
  return (
    <main className="flex h-screen flex-col overflow-hidden rounded-3xl bg-background text-foreground">
      {children}
    </main>
  );
}

export function PanelHeader({ children }: { children: ReactNode }) {
  return <header className="fade-below flex items-center gap-2 px-3 pt-3">{children}</header>;
}

/**
 * A failure's text, first in the body. The control that failed may sit far below in a scrolled
 * screen, so a new text scrolls itself into view.
 */
function ErrorLine({ error }: { error: string }) {
  const line = useRef<HTMLParagraphElement>(null);
  // A block body: newer browsers answer scrollIntoView with a promise, which is no clean-up.
  useEffect(() => {
    line.current?.scrollIntoView({ block: "nearest" });
  }, [error]);
  return (
    <p ref={line} role="alert" className="text-sm text-danger">
      {error}
    </p>
  );
}

export function PanelBody({ error, children }: { error?: string; children?: ReactNode }) {
  return (
    <div className="scroll-thin flex min-h-0 flex-1 flex-col gap-4 overflow-x-hidden overflow-y-auto p-3 *:shrink-0">
      {error ? <ErrorLine error={error} /> : null}
      {children}
    </div>
  );
}

interface ScreenFrameProps {
  title: string;
  onBack: () => void;
  action?: ReactNode;
  error?: string;
  children?: ReactNode;
}

/** A settings screen: Back, the title and an optional action, over a scrolling body. */
export function ScreenFrame({ title, onBack, action, error, children }: ScreenFrameProps) {
  return (
    <Panel>
      <PanelHeader>
        <Button isIconOnly variant="ghost" size="sm" aria-label="Back" onPress={onBack}>
          <BackIcon />
        </Button>
        <h1 className="min-w-0 flex-1 truncate text-base font-semibold">{title}</h1>
        {action}
      </PanelHeader>
      <PanelBody error={error}>{children}</PanelBody>
    </Panel>
  );
}
