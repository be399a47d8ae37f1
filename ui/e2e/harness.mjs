// Runs the page against the headless test host (the real core behind the commands) in
// Debian's Chromium. Everything listens on 127.0.0.1 only.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const uiDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
export const artifactsDir = path.join(uiDir, "e2e", "artifacts");
const hostBinary = process.env.QUORVEL_TEST_HOST;
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

function temporaryDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/** A local website for the website checks: /ok answers 200, anything else 500; it counts requests. */
export async function startSite() {
  const hits = new Map();
  const server = http.createServer((request, response) => {
    hits.set(request.url, (hits.get(request.url) ?? 0) + 1);
    response.writeHead(new URL(request.url, "http://site").pathname === "/ok" ? 200 : 500);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    url: (route) => `${base}${route}`,
    hits: (route) => hits.get(route) ?? 0,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

/**
 * A stand-in for a provider's API: `replies` maps a path to [status, JSON body]; any other path
 * is a 404. It keeps every request's path, query and Authorization header.
 */
export async function startProvider(replies) {
  const requests = [];
  const server = http.createServer((request, response) => {
    const { pathname, search } = new URL(request.url, "http://provider");
    requests.push({ path: pathname, search, authorization: request.headers.authorization });
    const [status, body] = replies[pathname] ?? [404, { message: "No route matches" }];
    response.writeHead(status, { "Content-Type": "application/json" });
    response.end(JSON.stringify(body));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** Starts the test host on a fresh configuration folder, optionally holding `servicesToml`. */
export async function startHost({ apiBase, servicesToml } = {}) {
  if (!hostBinary) throw new Error("QUORVEL_TEST_HOST names the test host binary");
  const configDir = temporaryDir("quorvel-config-");
  if (servicesToml !== undefined) fs.writeFileSync(path.join(configDir, "services.toml"), servicesToml);
  const child = spawn(
    hostBinary,
    ["--config-dir", configDir, "--port", "0", "--api-base", apiBase, "--page-dir", path.join(uiDir, "dist")],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const base = await new Promise((resolve, reject) => {
    let seen = "";
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(seen);
      if (match) resolve(match[1]);
    });
    child.on("exit", (code) => reject(new Error(`the test host ended with ${code}`)));
  });
  return {
    base,
    async invoke(command, args = {}) {
      const response = await fetch(`${base}/invoke/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(text);
      return JSON.parse(text);
    },
    async stop() {
      child.removeAllListeners("exit");
      child.kill();
      fs.rmSync(configDir, { recursive: true, force: true });
    },
  };
}

/**
 * A fresh Chromium profile; pages are popover-sized and follow the given colour scheme.
 * `jsFlags` go to the script engine as they are.
 */
export async function launchBrowser({ jsFlags } = {}) {
  const profile = temporaryDir("quorvel-chromium-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...(jsFlags ? [`--js-flags=${jsFlags}`] : []),
    ],
    viewport: { width: 380, height: 560 },
  });
  // As the shell does, the bridge goes into every document before the page's script runs.
  await context.addInitScript({ path: path.join(uiDir, "bridge", "http.js") });
  return {
    async open(base, colorScheme = "light") {
      const page = await context.newPage();
      await page.emulateMedia({ colorScheme });
      const failures = [];
      page.on("pageerror", (error) => failures.push(error.message));
      await page.goto(base);
      return { page, failures };
    },
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function project(id, name) {
  return { id, name };
}

export function website(name, projectId, url) {
  return { name, project: projectId, kind: "http", url };
}

export function config({ project = [], service = [], interval_secs = 60, notifications = true } = {}) {
  return { interval_secs, notifications, account: [], project, service };
}
