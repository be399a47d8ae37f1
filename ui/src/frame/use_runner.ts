import { useCallback, useRef, useState } from "react";
import { errorText } from "../core/bridge";

/** A screen's run state: the text of its last failed action and whether one runs now. */
export function useRunner() {
  const [error, setError] = useState("");
  const [pending, setPending] = useState(false);
  // Known at once, where `pending` is known only once the page draws again.
  const running = useRef(0);
  const run = useCallback(async (action: () => Promise<unknown>) => {
    running.current += 1;
    setError("");
    setPending(true);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      running.current -= 1;
      setPending(running.current > 0);
    }
  }, []);
  /** Runs the action unless one of this screen's runs now, such as one that sends a token. */
  const runAlone = useCallback(
    (action: () => Promise<unknown>) => (running.current > 0 ? Promise.resolve() : run(action)),
    [run],
  );
  return { error, pending, run, runAlone };
}
