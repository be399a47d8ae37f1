import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import { artifactsDir, config, launchBrowser, project, startHost, startSite, website } from "./harness.mjs";

const summaryChip = (page) => page.locator("header .chip").first();
const groupTitles = (page) => page.locator("main section > h2").allTextContents();
const rowTitles = (page, group) =>
  page.locator("main section", { has: page.locator("h2", { hasText: group }) }).locator(".card__title").allTextContents();

/** Polls `check` until it returns a truthy value, or fails with the last value seen. */
async function eventually(check, what, timeoutMs = 15_000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`${what}; last seen: ${JSON.stringify(last)}`);
}

async function summaryIs(page, text) {
  await eventually(async () => (await summaryChip(page).textContent()) === text && text, `summary "${text}"`);
}

let site;
let browser;

/** Projects App and Site; App's second item fails, and comes after an item that works. */
function appAndSite() {
  return config({
    project: [project("project-app00001", "App"), project("project-site0001", "Site")],
    service: [
      website("Home", "project-app00001", site.url("/ok")),
      website("Docs", "project-site0001", site.url("/ok")),
      website("Checkout", "project-app00001", site.url("/fail")),
    ],
  });
}
let host;

before(async () => {
  site = await startSite();
  browser = await launchBrowser();
  fs.mkdirSync(artifactsDir, { recursive: true });
});

after(async () => {
  await browser.close();
  await site.stop();
});

afterEach(async () => {
  await host?.stop();
  host = undefined;
});

describe("status screen", () => {
  beforeEach(async () => {
    host = await startHost({ apiBase: site.url("") });
  });

  it("groups the statuses by project, worst first, under one summary", async () => {
    await host.invoke("save_config", { config: appAndSite() });
    const { page, failures } = await browser.open(host.base);
    await summaryIs(page, "1 failing");
    assert.deepEqual(await groupTitles(page), ["App", "Site"]);
    assert.deepEqual(await rowTitles(page, "App"), ["Checkout", "Home"]);
    assert.deepEqual(await rowTitles(page, "Site"), ["Docs"]);
    assert.match(await page.getByRole("button", { name: /Checkout/ }).textContent(), /500 · \d+ ms.*Failing/);
    assert.match(await page.getByRole("button", { name: /Home/ }).textContent(), /200 · \d+ ms.*OK/);
    assert.deepEqual(failures, []);
  });

  it("shows an empty list as no services, with a way to set up", async () => {
    const { page } = await browser.open(host.base);
    await summaryIs(page, "No services");
    await page.getByText("Nothing to show yet.").waitFor();
    await page.getByRole("button", { name: "Set Up" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: "Set Up" }).waitFor();
  });

  it("Refresh asks the core for a fresh check", async () => {
    await host.invoke("save_config", {
      config: config({
        project: [project("project-app00001", "App")],
        service: [website("Counted", "project-app00001", site.url("/ok?refresh"))],
      }),
    });
    const { page } = await browser.open(host.base);
    await summaryIs(page, "All systems operational");
    await eventually(() => site.hits("/ok?refresh") >= 1, "a first check");
    const before = site.hits("/ok?refresh");
    await page.getByRole("button", { name: "Refresh" }).click();
    await eventually(() => site.hits("/ok?refresh") > before, "a check after Refresh");
  });
});

describe("a configuration that can't be read", () => {
  beforeEach(async () => {
    host = await startHost({ apiBase: site.url(""), servicesToml: "interval_secs = [oops\n" });
  });

  it("shows as one warning under Other, and the settings say why with a working Back", async () => {
    const { page } = await browser.open(host.base);
    await summaryIs(page, "1 warning");
    assert.deepEqual(await groupTitles(page), ["Other"]);
    const row = page.getByRole("button", { name: /services\.toml/ });
    assert.match(await row.textContent(), /Warning/);
    // The detail holds the file's whole path: it wraps instead of being cut.
    const detail = row.locator(".card__description");
    assert.match(await detail.textContent(), /quorvel-config-/);
    assert.equal(await detail.evaluate((element) => element.scrollWidth <= element.clientWidth), true);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.locator("main p.text-danger").waitFor();
    assert.match(await page.locator("main p.text-danger").textContent(), /services\.toml/);
    await page.getByRole("button", { name: "Back" }).click();
    await summaryIs(page, "1 warning");
  });
});

describe("settings", () => {
  beforeEach(async () => {
    host = await startHost({ apiBase: site.url("") });
  });

  async function openSettings() {
    const { page, failures } = await browser.open(host.base);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    return { page, failures };
  }

  async function createProject(page, typed) {
    await page.getByRole("button", { name: /New Project/ }).click();
    // The name field has the focus when the screen opens, and Enter creates.
    await page.keyboard.type(typed);
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: typed.trim() }).waitFor();
  }

  it("creates, renames, reorders and deletes projects", async () => {
    const { page, failures } = await openSettings();
    await createProject(page, "  Web  ");
    let saved = await host.invoke("get_config");
    assert.equal(saved.project.length, 1);
    assert.equal(saved.project[0].name, "Web");
    assert.match(saved.project[0].id, /^project-[0-9a-f]{8}$/);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    assert.equal(await page.getByRole("button", { name: /Reorder Projects/ }).count(), 0);

    await createProject(page, "App");
    await page.getByLabel("Name").fill("Mobile");
    await page.getByRole("button", { name: "Rename" }).click();
    await page.getByRole("heading", { name: "Mobile" }).waitFor();
    await eventually(() => page.getByRole("button", { name: "Rename" }).count().then((n) => n === 0), "Rename gone");
    await page.getByRole("button", { name: "Back" }).click();
    await createProject(page, "Docs");
    await page.getByRole("button", { name: "Back" }).click();

    await page.getByRole("button", { name: /Reorder Projects/ }).click();
    assert.equal(await page.getByRole("button", { name: "Move Web up" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Move Docs down" }).isDisabled(), true);
    // Two quick moves both count: Docs ends first.
    await page.getByRole("button", { name: "Move Docs up" }).click();
    await page.getByRole("button", { name: "Move Docs up" }).click();
    await eventually(
      async () => (await host.invoke("get_config")).project.map((p) => p.name).join() === "Docs,Web,Mobile",
      "Docs moved to the top",
    );
    await page.getByRole("button", { name: "Back" }).click();

    await page.getByRole("button", { name: /^Web/ }).click();
    await page.getByRole("button", { name: "Delete Project" }).click();
    await page.getByText('This deletes "Web" and its 0 items. Accounts are not affected.').waitFor();
    await page.getByRole("button", { name: "Delete Project" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    saved = await host.invoke("get_config");
    assert.deepEqual(
      saved.project.map((p) => p.name),
      ["Docs", "Mobile"],
    );
    assert.deepEqual(failures, []);
  });

  it("adds a website item and shows its status when it arrives", async () => {
    const { page, failures } = await openSettings();
    await createProject(page, "Shop");
    await page.getByRole("button", { name: /Add Item/ }).click();
    await page.getByRole("button", { name: /Website or API/ }).click();
    assert.equal(await page.getByRole("button", { name: "Add" }).isDisabled(), true);
    await page.getByLabel("Name").fill(" Storefront ");
    await page.getByLabel("URL").fill(site.url("/ok"));
    await page.getByRole("button", { name: "Add" }).click();
    await page.getByRole("heading", { name: "Shop" }).waitFor();
    assert.match(await page.getByRole("button", { name: /Storefront/ }).textContent(), /\/ok/);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: "Back" }).click();
    await eventually(
      async () => /200 · \d+ ms.*OK/.test((await page.getByRole("button", { name: /Storefront/ }).textContent()) ?? ""),
      "the item's status",
    );
    await summaryIs(page, "All systems operational");
    assert.deepEqual(await groupTitles(page), ["Shop"]);
    const saved = await host.invoke("get_config");
    assert.deepEqual(saved.service, [{ name: "Storefront", project: saved.project[0].id, kind: "http", url: site.url("/ok") }]);
    assert.deepEqual(failures, []);
  });

  it("shows a refused save in the error line and keeps the item as it was", async () => {
    await host.invoke("save_config", {
      config: config({
        project: [project("project-app00001", "App")],
        service: [website("Home", "project-app00001", site.url("/ok"))],
      }),
    });
    const { page } = await openSettings();
    await page.getByRole("button", { name: /^App/ }).click();
    await page.getByRole("button", { name: /^Home/ }).click();
    await page.getByLabel("URL").fill("ftp://example.test");
    await page.getByRole("button", { name: "Update" }).click();
    await page.getByText("Home: the URL must start with http:// or https://").waitFor();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    const saved = await host.invoke("get_config");
    assert.equal(saved.service[0].url, site.url("/ok"));
  });

  it("cuts a long title with an ellipsis and shows summaries whole in a 360-pixel window", async () => {
    const long = "Customer Portal and Partner Integrations";
    await host.invoke("save_config", { config: config({ project: [project("project-app00001", long)] }) });
    const { page } = await openSettings();
    await page.setViewportSize({ width: 360, height: 560 });
    const whole = (locator) => locator.evaluate((element) => element.scrollWidth <= element.clientWidth);

    await page.getByRole("button", { name: new RegExp(`^${long}`) }).click();
    const title = page.getByRole("heading", { name: long });
    const cut = await title.evaluate((element) => {
      const style = getComputedStyle(element);
      const lines = element.getBoundingClientRect().height / parseFloat(style.lineHeight);
      return { overflow: style.textOverflow, lines: Math.round(lines), whole: element.scrollWidth <= element.clientWidth };
    });
    assert.deepEqual(cut, { overflow: "ellipsis", lines: 1, whole: false });
    await page.screenshot({ path: path.join(artifactsDir, "long-title-360.png") });

    await page.getByRole("button", { name: /Add Item/ }).click();
    const summary = page.getByRole("button", { name: /Domain expiry/ }).locator(".card__description");
    assert.equal(await summary.textContent(), "Warns before a domain registration runs out");
    assert.equal(await whole(summary), true);
  });

  it("saves the interval and the notification switch", async () => {
    const { page } = await openSettings();
    const fiveMinutes = page.getByRole("radio", { name: "5 min" });
    const notify = page.getByRole("switch", { name: "Notify when something fails" });
    assert.equal(await page.getByRole("radio", { name: "1 min" }).getAttribute("aria-checked"), "true");
    await fiveMinutes.click();
    await eventually(async () => (await host.invoke("get_config")).interval_secs === 300, "interval saved");
    assert.equal(await fiveMinutes.getAttribute("aria-checked"), "true");

    assert.equal(await notify.isChecked(), true);
    // Two quick toggles end where they started; a third turns notifications off.
    await page.getByText("Notify when something fails").click();
    await page.getByText("Notify when something fails").click();
    await eventually(async () => (await host.invoke("get_config")).notifications === true, "back on");
    await page.getByText("Notify when something fails").click();
    await eventually(async () => (await host.invoke("get_config")).notifications === false, "switched off");
    assert.equal(await notify.isChecked(), false);
  });
});

describe("themes", () => {
  beforeEach(async () => {
    host = await startHost({ apiBase: site.url("") });
    await host.invoke("save_config", { config: appAndSite() });
  });

  for (const scheme of ["light", "dark"]) {
    it(`follows the system's ${scheme} setting`, async () => {
      const { page } = await browser.open(host.base, scheme);
      await summaryIs(page, "1 failing");
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), scheme);
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), scheme === "dark");
      const brightness = await page.locator("main").evaluate((main) => {
        // Any CSS colour, drawn on one pixel, read back as RGB.
        const canvas = document.createElement("canvas");
        canvas.width = canvas.height = 1;
        const context = canvas.getContext("2d");
        context.fillStyle = getComputedStyle(main).backgroundColor;
        context.fillRect(0, 0, 1, 1);
        const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
        return (r + g + b) / 3;
      });
      assert.ok(scheme === "dark" ? brightness < 64 : brightness > 192, `panel brightness ${brightness}`);
      await page.screenshot({ path: path.join(artifactsDir, `status-${scheme}.png`) });
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("heading", { name: "Settings" }).waitFor();
      await page.screenshot({ path: path.join(artifactsDir, `settings-${scheme}.png`) });
    });
  }

  for (const scheme of ["light", "dark"]) {
    it(`rings a row reached with the keyboard at 3:1 or more against the row (${scheme})`, async () => {
      const { page } = await browser.open(host.base, scheme);
      await summaryIs(page, "1 failing");
      const row = page.getByRole("button", { name: /Checkout/ });
      for (let presses = 0; presses < 10 && !(await row.evaluate((r) => r === document.activeElement)); presses++) {
        await page.keyboard.press("Tab");
      }
      const ring = await row.evaluate((element) => {
        // Any CSS colour, drawn on one pixel, read back as relative luminance.
        const luminance = (colour) => {
          const canvas = document.createElement("canvas");
          canvas.width = canvas.height = 1;
          const context = canvas.getContext("2d");
          context.fillStyle = colour;
          context.fillRect(0, 0, 1, 1);
          const linear = [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)].map((c) =>
            c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4,
          );
          return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
        };
        const style = getComputedStyle(element);
        const [ring, row] = [luminance(style.outlineColor), luminance(style.backgroundColor)];
        return {
          focused: element === document.activeElement,
          style: style.outlineStyle,
          width: parseFloat(style.outlineWidth),
          contrast: (Math.max(ring, row) + 0.05) / (Math.min(ring, row) + 0.05),
        };
      });
      assert.equal(ring.focused, true);
      assert.notEqual(ring.style, "none");
      assert.ok(ring.width >= 2, `ring width ${ring.width}`);
      assert.ok(ring.contrast >= 3, `ring contrast ${ring.contrast}`);
      await page.screenshot({ path: path.join(artifactsDir, `focused-row-${scheme}.png`) });
    });
  }

  it("changes theme at once when the system setting changes", async () => {
    const { page } = await browser.open(host.base, "light");
    await summaryIs(page, "1 failing");
    await page.emulateMedia({ colorScheme: "dark" });
    await eventually(() => page.evaluate(() => document.documentElement.dataset.theme === "dark"), "dark theme");
  });
});
