// The page's cache keys and the wrappers around the core's commands.
import {
  type Query,
  type QueryClient,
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
  remoteKeys,
  statusesKey,
  tokenChangeKey,
  tokenKey,
  tokenKeys,
  updateKey,
} from "./keys";
import { useSaveQueue } from "./page_context";
import type { ConfigChange, SaveOptions } from "./save_queue";
import type { Account, Config, ServiceStatus } from "./types";

const remoteFreshMs = 30_000;
const updateEveryMs = 21_600_000;

/**
 * The status list: read once, then replaced by every "statuses" event. Each event ends a
 * cycle, which has read the tokens of the accounts the items name.
 */
export function useStatuses() {
  const client = useQueryClient();
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    const cycleEnded = (payload: unknown) => {
      client.setQueryData(statusesKey, payload as ServiceStatus[]);
      askFailedKeyringQuestionsAgain(client);
    };
    listenEvent("statuses", cycleEnded).then(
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
 * A question the core answers from the keyring. A locked keyring answers through its password
 * prompt, so the page asks again only when the user acts (a screen's Try Again, a token
 * replaced, an account added or removed) or a cycle has ended: never by itself after a
 * failure, when a screen opens again on a failed answer, or when the popover shows again.
 */
const keyringQuestion = {
  retry: false,
  retryOnMount: false,
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
} as const;

/**
 * A keyring question that failed is asked once more after a cycle that read its account's
 * token: the core answers it from what that read found (the token, or a keyring still
 * locked) without a new prompt, so a screen left open comes right once the keyring is
 * unlocked. A failed question of an account no item names stays on its screen while it is
 * shown; a screen not shown asks again when it opens, which may bring one prompt a cycle.
 */
function askFailedKeyringQuestionsAgain(client: QueryClient) {
  const config = client.getQueryData<Config>(configKey);
  const read = new Set(config?.service.map((service) => service.account));
  const failed = (query: Query) => query.state.status === "error";
  const failedAndRead = (query: Query) => failed(query) && read.has(String(query.queryKey[1]));
  for (const queryKey of [tokenKeys, remoteKeys]) {
    const refetched = client.refetchQueries(
      { queryKey, type: "active", predicate: failedAndRead },
      { cancelRefetch: false },
    );
    refetched.catch(() => undefined);
    client.removeQueries({ queryKey, type: "inactive", predicate: failed });
  }
}

/** Whether the account's token is stored: it changes only through the page's token commands. */
export function useHasToken(accountId: string) {
  return useQuery({
    ...keyringQuestion,
    queryKey: tokenKey(accountId),
    queryFn: () => invokeCommand("has_token", { account: accountId }),
    staleTime: Infinity,
  });
}

/** What a connected account offers to watch. */
export function useRemote(account: Account) {
  return useQuery({
    ...keyringQuestion,
    queryKey: remoteKey(account.id),
    queryFn: () => invokeCommand("list_remote", { account: account.id }),
    staleTime: remoteFreshMs,
  });
}

export function useUpdateCheck() {
  return useQuery({
    queryKey: updateKey,
    queryFn: () => invokeCommand("check_update"),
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
  // failed or not, it may have changed which accounts have a token: each is asked again when
  // shown, a failed answer too.
  async function runAccountCommand(command: () => Promise<unknown>) {
    try {
      await saves.runAccountCommand(command);
    } finally {
      await client.resetQueries({ queryKey: tokenKeys });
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
      await client.resetQueries({ queryKey: tokenKey(accountId) });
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

/** An id for a new account or project: the prefix, "-" and 8 hexadecimal digits. */
export function newId(prefix: string): string {
  return `${prefix}-${crypto.randomUUID().slice(0, 8)}`;
}
