// jsdom lays nothing out and has no scrollIntoView: screens that bring an element into view
// get a no-op in the tests, which a test can watch with a spy.
if (typeof Element !== "undefined" && !Element.prototype.scrollIntoView) {
  Element.prototype.scrollIntoView = () => undefined;
}
