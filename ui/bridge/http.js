// The page's way to the core under the headless test host, which serves this file and
// adds it to the page before the page's script runs. Same interface as webkit.js:
//
//   window.__quorvel.invoke(command, args) -> Promise of the command's JSON reply;
//                                             rejects with the command's error text
//   window.__quorvel.listen(event, callback) -> Promise of an unsubscribe function
//   window.__quorvel.open(url)              -> Promise; the link opens in a new window
//
// A command is `POST /invoke/<command>` with the arguments as a JSON body: 200 carries
// the JSON reply, 400 the error text. Events arrive as server-sent events from `/events`.
(() => {
  "use strict";
  if (window.__quorvel) return;
  const listeners = new Map();
  let source = null;

  async function invoke(command, args = {}) {
    const response = await fetch(`/invoke/${encodeURIComponent(command)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    if (!response.ok) throw text;
    return JSON.parse(text);
  }

  function deliver(event, data) {
    const payload = JSON.parse(data);
    for (const entry of [...listeners.get(event)]) {
      try {
        entry(payload);
      } catch (fault) {
        console.error(fault);
      }
    }
  }

  function listen(event, callback) {
    source ??= new EventSource("/events");
    if (!listeners.has(event)) {
      listeners.set(event, new Set());
      source.addEventListener(event, (message) => deliver(event, message.data));
    }
    const set = listeners.get(event);
    const entry = (payload) => callback({ event, payload });
    set.add(entry);
    return Promise.resolve(() => set.delete(entry));
  }

  function open(url) {
    window.open(url, "_blank", "noopener");
    return Promise.resolve(null);
  }

  Object.defineProperty(window, "__quorvel", {
    value: Object.freeze({ invoke, listen, open }),
    writable: false,
    configurable: false,
  });
})();
