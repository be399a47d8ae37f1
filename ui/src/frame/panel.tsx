import { Button } from "@heroui/react";
import { useEffect, useEffectEvent, useRef, type KeyboardEvent as KeyEvent, type ReactNode, type Ref } from "react";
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

interface PanelBodyProps {
  error?: string;
  children?: ReactNode;
  bodyRef?: Ref<HTMLDivElement>;
  onKeyDown?: (event: KeyEvent<HTMLDivElement>) => void;
}

export function PanelBody({ error, children, bodyRef, onKeyDown }: PanelBodyProps) {
  return (
    <div
      ref={bodyRef}
      onKeyDown={onKeyDown}
      className="scroll-thin flex min-h-0 flex-1 flex-col gap-4 overflow-x-hidden overflow-y-auto p-3 *:shrink-0">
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
  /** A screen for filling in fields: the first one takes the focus when the screen opens. */
  form?: boolean;
  children?: ReactNode;
}

/** Escape anywhere on the page goes Back, as the header's Back button does. */
function useEscapeGoesBack(onBack: () => void) {
  const goBack = useEffectEvent(onBack);
  useEffect(() => {
    // Not while an input method composes (Escape cancels that), nor again for a held key.
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented && !event.isComposing && !event.repeat) goBack();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
}

const typedFields = "input:not([type=checkbox]):not([type=radio]), textarea";

/** A settings screen: Back, the title and an optional action, over a scrolling body. */
export function ScreenFrame({ title, onBack, action, error, form, children }: ScreenFrameProps) {
  const actionSlot = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  useEscapeGoesBack(onBack);
  useEffect(() => {
    if (form) body.current?.querySelector<HTMLElement>(typedFields)?.focus();
  }, [form]);

  // Enter in a one-line field presses the header's action, when that button takes presses now.
  const onKeyDown = (event: KeyEvent<HTMLDivElement>) => {
    const field = event.target;
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    if (!(field instanceof HTMLInputElement) || !field.matches(typedFields)) return;
    const button = actionSlot.current?.querySelector("button");
    if (!button || button.disabled || button.getAttribute("aria-disabled") === "true") return;
    event.preventDefault();
    button.click();
  };

  return (
    <Panel>
      <PanelHeader>
        <Button isIconOnly variant="ghost" size="sm" aria-label="Back" onPress={onBack}>
          <BackIcon />
        </Button>
        <h1 className="min-w-0 flex-1 truncate text-base font-semibold">{title}</h1>
        {action ? (
          <div ref={actionSlot} className="flex shrink-0">
            {action}
          </div>
        ) : null}
      </PanelHeader>
      <PanelBody error={error} bodyRef={body} onKeyDown={onKeyDown}>
        {children}
      </PanelBody>
    </Panel>
  );
}
