// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { invokeCommand } from "./bridge";

afterEach(() => {
  delete window.__quorvel;
});

function bridgeAnswering(answer: () => Promise<unknown>, sent: unknown[] = []) {
  window.__quorvel = {
    invoke: (_command, args) => {
      sent.push(args);
      return answer();
    },
    listen: async () => () => undefined,
    open: async () => null,
  };
  return sent;
}

describe("invokeCommand", () => {
  it("sends an empty argument object for a command that takes none", async () => {
    const sent = bridgeAnswering(async () => null);
    await invokeCommand("refresh");
    expect(sent).toEqual([{}]);
  });

  it.each([
    { how: "a plain text", failure: () => Promise.reject("that account already exists") },
    { how: "an Error", failure: () => Promise.reject(new Error("that account already exists")) },
  ])("rejects with the plain error text when the core fails with $how", async ({ failure }) => {
    bridgeAnswering(failure);
    await expect(invokeCommand("remove_account", { id: "github-1" })).rejects.toBe("that account already exists");
  });

  it("rejects with a text of its own while no bridge is installed", async () => {
    await expect(invokeCommand("get_config")).rejects.toBe("The page is not connected to quorvel.");
  });
});

// Never run: the build's type check fails if the command map stops catching these.
export async function misuses() {
  // @ts-expect-error a command the core does not have
  await invokeCommand("get_confg");
  // @ts-expect-error a misspelt argument key
  await invokeCommand("has_token", { acount: "github-1" });
  // @ts-expect-error a command with arguments called without them
  await invokeCommand("set_token");
  // @ts-expect-error arguments given to a command that takes none
  await invokeCommand("get_config", { account: "github-1" });
  // @ts-expect-error the reply read as another type
  const reply: string = await invokeCommand("has_token", { account: "github-1" });
  return reply;
}
