import { Button } from "@heroui/react";
import { useState } from "react";
import { BusyMark, Hint } from "./controls";

interface ConfirmButtonProps {
  label: string;
  warning: string;
  /** The destructive action; the screen reports its failure in its own error line. */
  onConfirm: () => Promise<unknown>;
}

/** A destructive action that asks in place before it runs. */
export function ConfirmButton({ label, warning, onConfirm }: ConfirmButtonProps) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);

  async function confirm() {
    setBusy(true);
    try {
      await onConfirm();
    } finally {
      setBusy(false);
    }
  }

  if (!asking) {
    return (
      <Button fullWidth variant="danger-soft" onPress={() => setAsking(true)}>
        {label}
      </Button>
    );
  }
  return (
    <div className="flex flex-col gap-2">
      <Hint>{warning}</Hint>
      <Button fullWidth variant="danger" isPending={busy} onPress={confirm}>
        {busy ? <BusyMark /> : null}
        {label}
      </Button>
      <Button fullWidth variant="secondary" onPress={() => setAsking(false)}>
        Cancel
      </Button>
    </div>
  );
}
