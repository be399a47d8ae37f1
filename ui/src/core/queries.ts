// The page's cache keys and the wrappers around the core's commands.
import {
  type QueryClient,
  type QueryKey,
  type UseQueryResult,
  queryOptions,
  useIsMutating,
  useMutation,
  useQuery,
  useQueryClient,
} from "@tanstack/react-query";
import { useEffect } from "react";
import { invokeCommand, listenEvent } from "./bridge";
import {
  configKey,
  remoteKey,
  statusesKey,
  tokenChangeKey,
  tokenKey,
  tokenKeys,
  updateKey,
} from "./keys";
import { useSaveQueue } from "./page_context";
import type { ConfigChange, SaveOptions } from "./save_queue";
import type { Account, ServiceStatus, UpdateCheck } from "./types";

const remoteFreshMs = 30_000;
const updateEveryMs = 21_600_000;

/** The status list: read once, then replaced by every "statuses" event. */
export function useStatuses() {
  const client = useQueryClient();
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listenEvent("statuses", (payload) => client.setQueryData(statusesKey, payload as ServiceStatus[])).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      () => undefined,
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [client]);
  return useQuery({
    queryKey: statusesKey,
    queryFn: () => invokeCommand("get_statuses"),
    staleTime: Infinity,
  });
}

const configQuery = queryOptions({
  queryKey: configKey,
  queryFn: () => invokeCommand("get_config"),
  staleTime: Infinity,
});

export function useConfig() {
  return useQuery(configQuery);
}

/**
 * Whether the account's token is stored. The token may be stored or deleted outside the page,
 * so the answer is stale at once: asked again whenever a screen that shows it opens, when the
 * page becomes visible and when the network comes back, while the last answer stays on screen.
 * Asking often brings at most one keyring prompt a cycle: once locked, the core answers so
 * without a prompt until then. Asking when the network comes back is set here: the page's
 * queries run whatever the network (query_client.ts), and the library then leaves it off.
 */
export function useHasToken(accountId: string) {
  return useQuery({
    queryKey: tokenKey(accountId),
    queryFn: () => invokeCommand("has_token", { account: accountId }),
    refetchOnReconnect: true,
  });
}

/**
 * The token answer as the screens take it: true or false, or none while the first read runs
 * and when the last read failed.
 */
export function tokenAnswer(query: Pick<UseQueryResult<boolean>, "data" | "isError">): boolean | undefined {
  return query.isError ? undefined : query.data;
}

/**
 * What a connected account offers to watch: asked when the pick screen opens, unless an answer
 * younger than 30 seconds is cached. A failure stays until the user asks again (Try Again or a
 * screen that opens); the page never asks the provider again by itself.
 */
export function useRemote(account: Account) {
  return useQuery({
    queryKey: remoteKey(account.id),
    queryFn: () => invokeCommand("list_remote", { account: account.id }),
    staleTime: remoteFreshMs,
    retry: false,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
}

/**
 * The last update check. The cache starts from a stand-in of no answer (null, dated long ago so
 * that the first check runs at once) instead of no data: the library drops a failure when a
 * check starts on a query without data, and the Updates screen shows the last failure until the
 * next check ends. The screens see no answer as undefined.
 */
export function useUpdateCheck() {
  return useQuery<UpdateCheck | null, Error, UpdateCheck | undefined>({
    queryKey: updateKey,
    queryFn: () => invokeCommand("check_update"),
    initialData: null,
    initialDataUpdatedAt: 0,
    select: (answer) => answer ?? undefined,
    staleTime: updateEveryMs,
    refetchInterval: updateEveryMs,
    retry: false,
  });
}

/** Succeeds by ending the program; a failure rejects with the installer's text. */
export function startInstall(): Promise<unknown> {
  return invokeCommand("install_update");
}

/** Asks the core for a fresh cycle; its effect arrives with the next "statuses" event. */
export function requestRefresh(): void {
  invokeCommand("refresh").catch(() => undefined);
}

/** The actions that change the configuration or the stored tokens. */
export function useConfigActions() {
  const client = useQueryClient();
  const saves = useSaveQueue();

  // In turn with the saves, which then build on the configuration read after it. Whether it
  // failed or not, it may have changed which accounts have a token: every token answer is out
  // of date, read again by the screens that show it, the old one shown until then.
  async function runAccountCommand(command: () => Promise<unknown>) {
    try {
      await saves.runAccountCommand(command);
    } finally {
      markOutOfDate(client, tokenKeys);
    }
  }

  return {
    commit: (change: ConfigChange, options?: SaveOptions) => saves.save(change, options),
    discover: (kind: string, token: string, options: Record<string, unknown> = {}) =>
      invokeCommand("discover", { kind, token, options }),
    addAccount: (account: Account, token: string) =>
      runAccountCommand(() => invokeCommand("add_account", { account, token })),
    removeAccount: (id: string) => runAccountCommand(() => invokeCommand("remove_account", { id })),
  };
}

/**
 * Replaces an account's token. A keyring prompt may hold the change for minutes; meanwhile,
 * on this screen or on one opened again, `replacing` holds and a second change is not sent.
 */
export function useTokenReplacement(accountId: string) {
  const client = useQueryClient();
  const mutationKey = tokenChangeKey(accountId);
  const replacing = useIsMutating({ mutationKey }) > 0;
  const { mutateAsync } = useMutation({
    mutationKey,
    mutationFn: async (token: string) => {
      await invokeCommand("set_token", { account: accountId, token });
      markOutOfDate(client, tokenKey(accountId));
    },
  });
  return {
    replacing,
    // Asked at the press itself, not from the last drawing: a second Enter that comes before
    // the page draws the busy button finds the first change waiting.
    waiting: () => client.isMutating({ mutationKey }) > 0,
    replace: mutateAsync,
  };
}

/**
 * Marks answers out of date: a screen showing one asks again now, any other when it opens.
 * Nothing waits for those answers, which may wait on a keyring of their own.
 */
function markOutOfDate(client: QueryClient, queryKey: QueryKey) {
  void client.invalidateQueries({ queryKey });
}

/** An id for a new account or project: the prefix, "-" and 8 hexadecimal digits. */
export function newId(prefix: string): string {
  return `${prefix}-${crypto.randomUUID().slice(0, 8)}`;
}
