// The WebKitGTK bridge script with a stand-in for WebKit's message channel: every call goes
// out with an id of its own and is settled once, by the answer for that id or by the
// refusal of its message.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const source = readFileSync(new URL("./webkit.js", import.meta.url), "utf8");

// Posting as WebKit does: the message's own reply is settled later, by the test.
const postLater = (message, posted) => new Promise((resolve, reject) => posted.push({ message, resolve, reject }));

// A document with the script added: its bridge, and the messages posted so far, each with
// the settling of the message's own reply.
function documentWithBridge(post = postLater) {
  const posted = [];
  const window = { webkit: { messageHandlers: { quorvel: { postMessage: (message) => post(message, posted) } } } };
  new Function("window", source)(window);
  return { bridge: window.__quorvel, posted };
}

// What has become of a call by now: "waiting", or how it settled.
async function outcome(call) {
  const settled = call.then(
    (value) => ({ value }),
    (error) => ({ error }),
  );
  return Promise.race([settled, new Promise((resolve) => setTimeout(() => resolve("waiting"), 0))]);
}

describe("the WebKitGTK bridge script", () => {
  it("sends each call with an id of its own", () => {
    const { bridge, posted } = documentWithBridge();
    bridge.invoke("has_token", { account: "github-1" });
    bridge.invoke("refresh");
    bridge.open("https://example.com/");
    const messages = posted.map((post) => post.message);
    expect(messages).toEqual([
      { type: "invoke", command: "has_token", args: { account: "github-1" }, id: expect.any(String) },
      { type: "invoke", command: "refresh", args: {}, id: expect.any(String) },
      { type: "open", url: "https://example.com/", id: expect.any(String) },
    ]);
    expect(new Set(messages.map((message) => message.id)).size).toBe(3);
  });

  it.each([
    { envelope: '{"ok":[{"id":"a"}]}', settled: { value: [{ id: "a" }] } },
    { envelope: '{"ok":null}', settled: { value: null } },
    { envelope: '{"ok":"alert(1)"}', settled: { value: "alert(1)" } },
    { envelope: '{"error":"that account already exists"}', settled: { error: "that account already exists" } },
  ])("settles a call with the envelope $envelope of its answer", async ({ envelope, settled }) => {
    const { bridge, posted } = documentWithBridge();
    const call = bridge.invoke("get_config");
    bridge.answer(posted[0].message.id, envelope);
    expect(await outcome(call)).toEqual(settled);
  });

  it.each(['{"ok":nope}', "null", "", '"ok"', "[]", "{}", '{"value":1}'])(
    "rejects a call whose answer %j is no envelope, and only once",
    async (envelope) => {
      const { bridge, posted } = documentWithBridge();
      const call = bridge.invoke("get_config");
      bridge.answer(posted[0].message.id, envelope);
      bridge.answer(posted[0].message.id, '{"ok":"too late"}');
      expect(await outcome(call)).toEqual({ error: "The answer to get_config could not be read." });
    },
  );

  it("leaves a call waiting through its message's empty reply and answers for other ids", async () => {
    const { bridge, posted } = documentWithBridge();
    const call = bridge.invoke("check_update");
    posted[0].resolve(undefined);
    // An earlier document of the page sent this one: the answer finds no call of it here.
    const earlier = documentWithBridge();
    earlier.bridge.invoke("check_update");
    bridge.answer(earlier.posted[0].message.id, '{"ok":"not yours"}');
    expect(await outcome(call)).toBe("waiting");

    bridge.answer(posted[0].message.id, '{"ok":true}');
    bridge.answer(posted[0].message.id, '{"error":"a second answer"}');
    expect(await outcome(call)).toEqual({ value: true });
  });

  it.each([
    {
      how: "its message is refused",
      post: postLater,
      reason: "the bridge serves only the program's own page",
      fail: (posted, reason) => posted[0].reject(new Error(reason)),
    },
    {
      how: "its message cannot be posted",
      post: () => {
        throw new Error("The object can not be cloned.");
      },
      reason: "The object can not be cloned.",
      fail: () => undefined,
    },
  ])("rejects a call with the reason when $how", async ({ post, reason, fail }) => {
    const { bridge, posted } = documentWithBridge(post);
    const call = bridge.invoke("refresh");
    fail(posted, reason);
    expect(await outcome(call)).toEqual({ error: reason });
  });
});
