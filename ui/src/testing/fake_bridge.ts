// A stand-in for the shell's bridge in tests: commands answered by handlers, events sent by hand.
import type { CommandArgs, CommandName, CommandReply } from "../core/bridge";

/** A handler per command, typed like the command, so a fake cannot answer a command the core lacks. */
type Handlers = { [K in CommandName]?: (args: CommandArgs<K>) => CommandReply<K> };
type Handler = (args: Record<string, unknown>) => unknown;

export function installFakeBridge(typedHandlers: Handlers) {
  const handlers = typedHandlers as Record<string, Handler | undefined>;
  const listeners = new Map<string, Set<(message: { event: string; payload: unknown }) => void>>();
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const holds = new Map<string, Promise<void>>();
  window.__quorvel = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      await holds.get(command);
      const handler = handlers[command];
      if (!handler) throw `unknown command ${command}`;
      return handler(args);
    },
    listen: async (event, callback) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => listeners.get(event)!.delete(callback);
    },
    open: async () => null,
  };
  return {
    calls,
    emit(event: string, payload: unknown) {
      for (const callback of listeners.get(event) ?? []) callback({ event, payload });
    },
    /**
     * Holds every call of `command` from now on, as a core waiting on a keyring prompt does;
     * the returned function lets them through to their handler.
     */
    hold(command: CommandName): () => void {
      let release!: () => void;
      holds.set(command, new Promise<void>((resolve) => (release = resolve)));
      return () => {
        holds.delete(command);
        release();
      };
    },
  };
}
