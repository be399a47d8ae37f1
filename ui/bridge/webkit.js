// The page's way to the native side under WebKitGTK, added by the program to every
// document of its own page before the page's script runs.
//
//   window.__quorvel.invoke(command, args) -> Promise of the command's JSON reply;
//                                             rejects with the command's error text
//   window.__quorvel.listen(event, callback) -> Promise of an unsubscribe function
//   window.__quorvel.open(url)              -> Promise; the link opens in the default program
//
// Every message is answered with a JSON text {"ok": value} or {"error": "text"}: it is
// parsed here as data, never evaluated, and an error becomes a rejection with the plain
// text, so the page shows the native side's words unchanged.
(() => {
  "use strict";
  if (window.__quorvel) return;
  const channel = window.webkit.messageHandlers.quorvel;
  const listeners = new Map();

  async function send(message) {
    const reply = JSON.parse(await channel.postMessage(message));
    if (Object.prototype.hasOwnProperty.call(reply, "error")) throw reply.error;
    return reply.ok;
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
    }),
    writable: false,
    configurable: false,
  });
})();
