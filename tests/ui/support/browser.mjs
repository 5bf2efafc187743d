// Debian's Chromium driven by playwright-core (never a downloaded browser),
// against the page served on loopback. Every page opened here fails its test
// on an uncaught error, a rejected promise nobody handled, or an "error:" line
// from the page's own error log (which the browser-only backend prints to the
// console).
import { after } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { serve } from "./server.mjs";

export const chromiumPath = process.env.AMBREL_CHROMIUM ?? "/usr/bin/chromium";

// Flags that keep Chromium off the network and quiet on a machine without one.
const flags = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--font-render-hinting=none",
];

let shared = null;
let plain = null;

// One browser and one server per test file, closed when the file's tests end.
async function environment() {
  if (!shared) {
    shared = (async () => {
      const profile = await mkdtemp(join(tmpdir(), "ambrel-chromium-"));
      const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath,
        headless: true,
        args: flags,
      });
      const server = await serve();
      return { context, server, profile };
    })();
  }
  return shared;
}

// Registered at the file's top level: a hook registered inside a running test
// belongs to that test, and would close the browser when the first test ends.
after(async () => {
  if (plain) await (await plain).close();
  if (!shared) return;
  const { context, server, profile } = await shared;
  await context.close();
  await server.close();
  await rm(profile, { recursive: true, force: true });
});

/** The base URL of the shared server ("http://127.0.0.1:PORT/"). */
export async function baseUrl() {
  return (await environment()).server.url;
}

/**
 * Opens path (relative to the page folder, fixtures under "test/") in a new
 * page, runs fn with it and checks that the page reported no error. Browser
 * storage is per origin and shared by the file's tests; pages that depend on
 * it clear it first (see clearStorage).
 * @param {string} path
 * @param {(page: import("playwright-core").Page, log: string[]) => Promise<void>} fn
 * @param {{ width?: number, height?: number }} [viewport]
 */
export async function withPage(path, fn, viewport = { width: 1551, height: 1226 }) {
  const { context, server } = await environment();
  const page = await context.newPage();
  await page.setViewportSize({ width: viewport.width ?? 1551, height: viewport.height ?? 1226 });
  await checked(page, server.url + path, fn);
}

/**
 * As withPage, on a screen of the given size (what the page reads from
 * `screen`), in a browser context of its own with fresh storage; the context
 * is closed afterwards.
 * @param {string} path
 * @param {{ width: number, height: number }} screen
 * @param {(page: import("playwright-core").Page, log: string[]) => Promise<void>} fn
 * @param {{ width: number, height: number }} viewport
 */
export async function withScreen(path, screen, fn, viewport) {
  const { server } = await environment();
  if (!plain) plain = chromium.launch({ executablePath: chromiumPath, headless: true, args: flags });
  const context = await (await plain).newContext({ screen, viewport });
  try {
    await checked(await context.newPage(), server.url + path, fn);
  } finally {
    await context.close();
  }
}

/**
 * Opens url in page, runs fn and fails on any error the page reported.
 * @param {import("playwright-core").Page} page
 * @param {string} url
 * @param {(page: import("playwright-core").Page, log: string[]) => Promise<void>} fn
 */
async function checked(page, url, fn) {
  const errors = [];
  const log = [];
  page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    const text = m.text();
    log.push(text);
    if (/^\[vemoLog\] error:/.test(text)) errors.push(text);
  });
  try {
    await page.goto(url);
    await fn(page, log);
    // Let late errors (timers, animation frames) surface before judging.
    await page.waitForTimeout(50);
    assert.deepEqual(errors, [], "the page reported errors");
  } finally {
    await page.close();
  }
}

/** Empties the page origin's browser storage (user presets, UI state). */
export async function clearStorage(page) {
  await page.evaluate(() => localStorage.clear());
}
