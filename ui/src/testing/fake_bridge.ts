// A stand-in for the shell's bridge in tests: commands answered by handlers, events sent by hand.
import type { CommandArgs, CommandName, CommandReply } from "../core/bridge";

/** A handler per command, typed like the command, so a fake cannot answer a command the core lacks. */
type Handlers = { [K in CommandName]?: (args: CommandArgs<K>) => CommandReply<K> };
type Handler = (args: Record<string, unknown>) => unknown;

export function installFakeBridge(typedHandlers: Handlers) {
  const handlers = typedHandlers as Record<string, Handler | undefined>;
  const listeners = new Map<string, Set<(message: { event: string; payload: unknown }) => void>>();
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  window.__quorvel = {
    invoke: async (command, args) => {
      calls.push({ command, args });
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
  };
}
