import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { createContext, use, useMemo, type ReactNode } from "react";
import { invokeCommand } from "./bridge";
import { configKey } from "./keys";
import { createSaveQueue, type SaveQueue } from "./save_queue";
import type { Config } from "./types";

const SaveQueueContext = createContext<SaveQueue | null>(null);

/** The query cache and the configuration's save queue, shared by every screen. */
export function PageProvider({ client, children }: { client: QueryClient; children: ReactNode }) {
  const saves = useMemo(
    () =>
      createSaveQueue({
        send: (config) => invokeCommand("save_config", { config }).then(() => undefined),
        fetch: () => invokeCommand("get_config"),
        read: () => client.getQueryData<Config>(configKey),
        // Also while no screen shows the configuration (the connect screen doesn't), so the
        // screen shown next draws what the core holds from its first drawing.
        show: (config) => client.setQueryData(configKey, config),
        // A screen that shows the configuration reads it again, and shows why it can't.
        forget: () => void client.resetQueries({ queryKey: configKey }),
      }),
    [client],
  );
  return (
    <QueryClientProvider client={client}>
      <SaveQueueContext value={saves}>{children}</SaveQueueContext>
    </QueryClientProvider>
  );
}

export function useSaveQueue(): SaveQueue {
  const saves = use(SaveQueueContext);
  if (!saves) throw new Error("useSaveQueue needs a PageProvider");
  return saves;
}
