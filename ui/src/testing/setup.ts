import { configure } from "@testing-library/dom";

// A wait for the page (findBy…, waitFor) fails only when what it waits for never comes: on a
// busy machine a screen can take seconds to draw. It ends well inside the test's own limit
// (vite.config.ts), so a hang still reports what was missing.
configure({ asyncUtilTimeout: 20_000 });

// jsdom lays nothing out and has no scrollIntoView: screens that bring an element into view
// get a no-op in the tests, which a test can watch with a spy.
if (typeof Element !== "undefined" && !Element.prototype.scrollIntoView) {
  Element.prototype.scrollIntoView = () => undefined;
}
