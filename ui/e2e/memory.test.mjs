import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { config, launchBrowser, project, startHost, startSite, website } from "./harness.mjs";

// Compiled code goes on growing for hundreds of trips as the engine warms to them; with the
// interpreter alone, what the heap keeps is what the page keeps.
const interpreterOnly = "--no-opt --no-maglev --no-sparkplug";
// Keeping even 1.5 KB a trip over the 180 trips measured goes past this; a page that keeps
// nothing of a trip stays within about a kilobyte.
const heapGrowthLimit = 256 * 1024;

let site;
let host;
let browser;

before(async () => {
  site = await startSite();
  host = await startHost({ apiBase: site.url("") });
  // No cycle runs while the trips are counted: a new status list would change the heap.
  await host.invoke("save_config", {
    config: config({
      project: [project("project-app00001", "App")],
      service: [website("Home", "project-app00001", site.url("/ok"))],
      interval_secs: 3600,
    }),
  });
  browser = await launchBrowser({ jsFlags: interpreterOnly });
});

after(async () => {
  await browser.close();
  await host.stop();
  await site.stop();
});

/** Settings, the project, its item, then Back three times to the status list, as fast as the page draws. */
async function trips(page, count) {
  // Forced: the press itself, without waiting for the buttons to stop moving.
  const press = (name) => page.getByRole("button", { name }).click({ force: true });
  const shown = (name) => page.getByRole("heading", { name }).waitFor();
  for (let trip = 0; trip < count; trip++) {
    await press("Settings");
    await press(/^App/);
    await press(/^Home/);
    await shown("Home");
    await press("Back");
    await shown("App");
    await press("Back");
    await shown("Settings");
    await press("Back");
    await page.getByRole("button", { name: "Refresh" }).waitFor();
  }
}

/**
 * The page's live script heap, DOM nodes and script event listeners once garbage is collected.
 * The last Back pressed was still moving as its screen went: the component library holds that
 * screen until the browser reports the cancelled transitions, at the next frame.
 */
async function measure(page, cdp) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  const { nodes, jsEventListeners } = await cdp.send("Memory.getDOMCounters");
  return { usedSize, nodes, jsEventListeners };
}

describe("trips through the settings", () => {
  it("leave nothing behind once the status list shows again", async () => {
    const { page, failures } = await browser.open(host.base);
    const cdp = await page.context().newCDPSession(page);
    await trips(page, 20);
    const early = await measure(page, cdp);
    await trips(page, 180);
    const late = await measure(page, cdp);
    const growth = late.usedSize - early.usedSize;
    console.log(`after 20 trips ${JSON.stringify(early)}, after 200 ${JSON.stringify(late)}`);
    assert.equal(late.nodes, early.nodes, "DOM nodes");
    assert.equal(late.jsEventListeners, early.jsEventListeners, "event listeners");
    assert.ok(growth < heapGrowthLimit, `the heap grew by ${growth} bytes`);
    assert.deepEqual(failures, []);
  });
});
