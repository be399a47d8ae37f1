// The page's way to the native side under WebKitGTK, added by the program to every
// document of its own page before the page's script runs.
//
//   window.__quorvel.invoke(command, args) -> Promise of the command's JSON reply;
//                                             rejects with the command's error text
//   window.__quorvel.listen(event, callback) -> Promise of an unsubscribe function
//   window.__quorvel.open(url)              -> Promise; the link opens in the default program
//
// Each message carries an id of its own. The native side answers it by calling answer(id,
// envelope) here, the envelope a JSON text {"ok": value} or {"error": "text"}: it is parsed
// as data, never evaluated, and an error becomes a rejection with the plain text, so the
// page shows the native side's words unchanged. An answer that is no such envelope rejects
// its call too, with a text that says so. The message's own reply carries nothing, unless
// the native side refused the message: then it fails with the reason.
(() => {
  "use strict";
  if (window.__quorvel) return;
  const channel = window.webkit.messageHandlers.quorvel;
  const listeners = new Map();
  // The calls waiting for their answer, by id. The ids are random: an answer meant for a
  // call of an earlier document of the page finds nothing here.
  const waiting = new Map();

  function settle(id, outcome) {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    outcome(call);
  }

  function send(message) {
    const id = crypto.randomUUID();
    const what = message.command ?? message.type;
    const answered = new Promise((resolve, reject) => waiting.set(id, { resolve, reject, what }));
    // A message that cannot be posted fails the call as a refused one does.
    (async () => channel.postMessage({ ...message, id }))().catch((refusal) =>
      settle(id, (call) => call.reject(refusal.message)),
    );
    return answered;
  }

  // The envelope as data: an object with "ok" or "error", or undefined for anything else.
  function readEnvelope(envelopeJson) {
    let reply;
    try {
      reply = JSON.parse(envelopeJson);
    } catch {
      return undefined;
    }
    if (reply === null || typeof reply !== "object" || Array.isArray(reply)) return undefined;
    if (Object.hasOwn(reply, "error") || Object.hasOwn(reply, "ok")) return reply;
    return undefined;
  }

  // Called by the native side with a call's id and its answer's envelope as JSON text.
  function answer(id, envelopeJson) {
    const reply = readEnvelope(envelopeJson);
    settle(id, (call) => {
      if (reply === undefined) call.reject(`The answer to ${call.what} could not be read.`);
      else if (Object.hasOwn(reply, "error")) call.reject(reply.error);
      else call.resolve(reply.ok);
    });
  }

  function listen(event, callback) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const set = listeners.get(event);
    const entry = (payload) => callback({ event, payload });
    set.add(entry);
    return Promise.resolve(() => set.delete(entry));
  }

  // Called by the native side with the event's name and its payload as JSON text.
  function emit(event, payloadJson) {
    const set = listeners.get(event);
    if (!set) return;
    const payload = JSON.parse(payloadJson);
    for (const entry of [...set]) {
      try {
        entry(payload);
      } catch (fault) {
        console.error(fault);
      }
    }
  }

  Object.defineProperty(window, "__quorvel", {
    value: Object.freeze({
      invoke: (command, args = {}) => send({ type: "invoke", command, args }),
      listen,
      open: (url) => send({ type: "open", url }),
      emit,
      answer,
    }),
    writable: false,
    configurable: false,
  });
})();
