import { useCallback, useState } from "react";
import { errorText } from "../core/bridge";

/** A screen's run state: the text of its last failed action and whether one runs now. */
export function useRunner() {
  const [error, setError] = useState("");
  const [pending, setPending] = useState(false);
  const run = useCallback(async (action: () => Promise<unknown>) => {
    setError("");
    setPending(true);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setPending(false);
    }
  }, []);
  return { error, pending, run };
}
