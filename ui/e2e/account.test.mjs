import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { launchBrowser, startHost, startProvider } from "./harness.mjs";

const token = "bkua_6c2b1e0f9a7d4e3c8b5a2f1e0d9c8b7a6f5e4d3c";

// Replies shaped like Buildkite's REST API documentation, trimmed to a few fields each.
function organization(slug, name) {
  return {
    id: `0b461f65-e7be-4c80-888a-ef11d81fd971-${slug}`,
    url: `https://api.buildkite.com/v2/organizations/${slug}`,
    web_url: `https://buildkite.com/${slug}`,
    name,
    slug,
    created_at: "2015-05-09T21:05:59.874Z",
  };
}

const pipelines = [
  {
    id: "849411f9-9e6d-4739-a0d8-e247088e9b52",
    web_url: "https://buildkite.com/acme-inc/web-app",
    name: "Web App",
    slug: "web-app",
    repository: "git@github.com:acme-inc/web-app.git",
    default_branch: "main",
  },
  {
    id: "6c6b1b8e-5c7f-4f54-bb8f-5b6c0c0bfb1e",
    web_url: "https://buildkite.com/acme-inc/api",
    name: "API",
    slug: "api",
    repository: "git@github.com:acme-inc/api.git",
    default_branch: "main",
  },
];

const webAppBuilds = [
  {
    id: "f62a1b4d-10f9-4790-bc1c-e2c3a0c80983",
    web_url: "https://buildkite.com/acme-inc/web-app/builds/42",
    number: 42,
    state: "passed",
    blocked: false,
    message: "Bump the checkout page\n\nAlso tidies the styles.",
    commit: "abcd0b72a1e580e90712cdd9eb26d3fb41cd09c8",
    branch: "main",
  },
];

const buildkiteReplies = {
  "/buildkite/v2/organizations": [200, [organization("acme-inc", "Acme Inc"), organization("side-project", "Side Project")]],
  "/buildkite/v2/organizations/acme-inc/pipelines": [200, pipelines],
  "/buildkite/v2/organizations/acme-inc/pipelines/web-app/builds": [200, webAppBuilds],
};

let browser;
let provider;
let host;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser.close();
});

afterEach(async () => {
  await host?.stop();
  await provider?.stop();
  host = undefined;
  provider = undefined;
});

async function openConnectScreen(page) {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("button", { name: "Add Account" }).click();
  await page.getByRole("button", { name: /^Buildkite/ }).click();
  await page.getByRole("heading", { name: "Connect Buildkite" }).waitFor();
}

describe("connecting an account with a pasted token", () => {
  it("chooses among the token's organizations, then watches a pipeline", async () => {
    provider = await startProvider(buildkiteReplies);
    host = await startHost({ apiBase: provider.base });
    const { page, failures } = await browser.open(host.base);
    await openConnectScreen(page);
    const connect = page.getByRole("button", { name: "Connect" });
    assert.equal(await connect.isDisabled(), true);
    await page.getByLabel("API token").fill(token);
    await connect.click();

    await page.getByRole("heading", { name: "Choose Organization" }).waitFor();
    await page.getByText("This token can see several organizations. Choose the one to connect.").waitFor();
    // Back returns to the form with the token as it was, and Connect asks again.
    await page.getByRole("button", { name: "Back" }).click();
    assert.equal(await page.getByLabel("API token").inputValue(), token);
    await connect.click();
    await page.getByRole("button", { name: /^Acme Inc/ }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await page.getByRole("button", { name: /Acme Inc.*Buildkite · Connected/ }).waitFor();

    let saved = await host.invoke("get_config");
    assert.equal(saved.account.length, 1);
    const [account] = saved.account;
    assert.equal(account.name, "Acme Inc");
    assert.equal(account.kind, "buildkite");
    assert.equal(account.org, "acme-inc");
    assert.equal(await host.invoke("has_token", { account: account.id }), true);
    assert.doesNotMatch(JSON.stringify(saved), new RegExp(token));

    await page.getByRole("button", { name: /New Project/ }).click();
    await page.getByLabel("Name").fill("Web");
    await page.getByRole("button", { name: "Create" }).click();
    await page.getByRole("button", { name: /Add Item/ }).click();
    await page.getByRole("button", { name: /^Acme Inc/ }).click();
    await page.getByRole("heading", { name: "Acme Inc" }).waitFor();
    await page.getByRole("button", { name: /^Web App/ }).click();
    await page.getByRole("button", { name: "Add 1" }).click();
    await page.getByRole("heading", { name: "Web" }).waitFor();

    saved = await host.invoke("get_config");
    assert.deepEqual(saved.service, [
      { name: "Web App", project: saved.project[0].id, kind: "buildkite", account: account.id, pipeline: "web-app" },
    ]);

    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: "Back" }).click();
    const row = page.getByRole("button", { name: /Web App/ });
    await row.getByText("#42 passed · Bump the checkout page").waitFor({ timeout: 15_000 });
    assert.match(await row.textContent(), /OK/);
    // Discovery, the listing and the check each asked, and every request carried the pasted token.
    assert.deepEqual(new Set(provider.requests.map((request) => request.path)), new Set(Object.keys(buildkiteReplies)));
    for (const request of provider.requests) assert.equal(request.authorization, `Bearer ${token}`, request.path);
    assert.deepEqual(failures, []);
  });

  it("keeps the screen and saves nothing when the provider rejects the token", async () => {
    provider = await startProvider({ "/buildkite/v2/organizations": [401, { message: "Authentication required" }] });
    host = await startHost({ apiBase: provider.base });
    const { page } = await browser.open(host.base);
    await openConnectScreen(page);
    await page.getByLabel("API token").fill("bkua_expired");
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByText("Buildkite rejected the token").waitFor();
    await page.getByRole("heading", { name: "Connect Buildkite" }).waitFor();
    assert.deepEqual((await host.invoke("get_config")).account, []);
  });
});

describe("removing an account", () => {
  it("returns to the settings without the account and forgets its token", async () => {
    provider = await startProvider(buildkiteReplies);
    host = await startHost({ apiBase: provider.base });
    const { page, failures } = await browser.open(host.base);
    await openConnectScreen(page);
    await page.getByLabel("API token").fill(token);
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByRole("button", { name: /^Acme Inc/ }).click();
    await page.getByRole("button", { name: /Acme Inc.*Buildkite · Connected/ }).click();
    const [account] = (await host.invoke("get_config")).account;

    await page.getByRole("heading", { name: "Acme Inc" }).waitFor();
    await page.getByRole("button", { name: "Remove Account" }).click();
    await page.getByRole("button", { name: "Remove Account" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    assert.equal(await page.getByRole("button", { name: /Acme Inc/ }).count(), 0);
    assert.deepEqual((await host.invoke("get_config")).account, []);
    assert.equal(await host.invoke("has_token", { account: account.id }), false);
    assert.deepEqual(failures, []);
  });
});

describe("replacing a token while the keyring holds the change", () => {
  it("keeps the busy button still, and sends the token once, also from the screen opened again", async () => {
    provider = await startProvider({});
    host = await startHost({ apiBase: provider.base });
    const account = { id: "buildkite-1a2b3c4d", name: "Acme Inc", kind: "buildkite", org: "acme-inc" };
    await host.invoke("add_account", { account, token });
    const { page, failures } = await browser.open(host.base);
    // The change waits here, as it would on an open keyring prompt, until the test lets it on.
    const held = [];
    await page.route("**/invoke/set_token", (route) => held.push(route));
    const replaceButton = page.locator("header button", { hasText: "Replace" });

    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: /Acme Inc.*Buildkite/ }).click();
    await page.getByRole("button", { name: "Replace Token" }).click();
    await page.getByLabel("New API token").fill("bkua_new");
    await page.getByLabel("New API token").press("Enter");
    await page.locator("header button[data-pending=true]").waitFor();
    // Transitions of the press end by themselves; what is still running then runs for as long as the change waits.
    const endless = await page.evaluate(async () => {
      const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
      await Promise.all(ending.map((a) => a.finished.catch(() => undefined)));
      return document.getAnimations().map((a) => a.animationName ?? a.transitionProperty);
    });
    assert.deepEqual(endless, []);

    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Replace Token" }).click();
    await page.getByRole("heading", { name: "Replace Token" }).waitFor();
    assert.equal(await replaceButton.getAttribute("data-pending"), "true");
    await page.getByLabel("New API token").fill("bkua_newer");
    await page.getByLabel("New API token").press("Enter");

    for (const route of held) await route.continue();
    await page.getByRole("heading", { name: "Acme Inc" }).waitFor();
    assert.equal(held.length, 1);
    assert.equal(JSON.parse(held[0].request().postData()).token, "bkua_new");
    assert.deepEqual(failures, []);
  });
});
