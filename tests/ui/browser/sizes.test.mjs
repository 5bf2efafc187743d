// Window sizes against the screen: the control page on screens of several
// sizes (Chromium's screen emulation, what the page reads from `screen`).
// Sizes whose window, with room for the host's frame, would not fit the work
// area are offered greyed and say why; a saved size that no longer fits
// opens at the largest that does. The browser-only backend's native calls are
// recorded to see which width the page asks the editor for.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withScreen } from "../support/browser.mjs";
import { seen, settle } from "../support/page.mjs";
import { findings } from "../support/axe.mjs";

// Records every native call the page makes as window.__invokes.
function recordNativeCalls() {
  let juce;
  Object.defineProperty(window, "__JUCE__", {
    configurable: true,
    get: () => juce,
    set(value) {
      juce = value;
      window.__invokes = [];
      const emit = value.backend.emitEvent;
      value.backend.emitEvent = function (id, payload) {
        if (id === "__juce__invoke") window.__invokes.push(JSON.parse(JSON.stringify(payload)));
        return emit.call(this, id, payload);
      };
    },
  });
}

const widths = (page) =>
  page.evaluate(() => window.__invokes.filter((c) => c.name === "setWindowWidth").map((c) => c.params[0]));

/** Opens the control page with the given UI state saved, calls recorded. */
async function open(page, ui) {
  await page.addInitScript(recordNativeCalls);
  await page.goto(new URL("/assets/art.json", page.url()).href);
  await page.evaluate((t) => localStorage.setItem("vemo-ui-/index.html", t), JSON.stringify(ui));
  await page.goto(new URL("/index.html?still", page.url()).href);
  await seen(page);
}

async function openMenu(page) {
  await page.click('button[aria-label="Menu"]');
  await page.waitForSelector(".vtb-pop.vtb-in");
  await settle(page);
  return page.evaluate(() => [...document.querySelectorAll(".vtb-chip")].map((c) => ({
    text: c.textContent,
    offered: c.getAttribute("aria-disabled") !== "true",
    pressed: c.getAttribute("aria-pressed") === "true",
  })));
}

// Windows (at the view's ratio 1551 : 1226): 75 % 648 × 512, 100 % 864 × 683,
// 125 % 1080 × 854, 150 % 1296 × 1024; each needs 16 × 48 more for its frame.
const CASES = [
  { screen: { width: 1920, height: 1200 }, offered: ["75%", "100%", "125%", "150%"], saved: 1.5, opens: 1296 },
  { screen: { width: 1600, height: 1000 }, offered: ["75%", "100%", "125%"], saved: 1.5, opens: 1080 },
  { screen: { width: 1920, height: 1050 }, offered: ["75%", "100%", "125%"], saved: 1.5, opens: 1080 },
  { screen: { width: 1280, height: 800 }, offered: ["75%", "100%"], saved: 1.25, opens: null },
  { screen: { width: 1200, height: 1600 }, offered: ["75%", "100%", "125%"], saved: 1.5, opens: 1080 },
  { screen: { width: 1024, height: 600 }, offered: ["75%"], saved: 1, opens: 648 },
];

for (const { screen, offered, saved, opens } of CASES) {
  test(`a ${screen.width} × ${screen.height} screen offers ${offered.join(", ")}; ${saved * 100}% saved opens at ${opens ?? "the default"}`, () =>
    withScreen("assets/art.json", screen, async (page) => {
      await open(page, { size: saved, drawer: true });
      // Only the size that is shown was asked for (the default needs no asking).
      assert.deepEqual(await widths(page), opens === null ? [] : [opens]);
      const chips = await openMenu(page);
      assert.deepEqual(chips.filter((c) => c.offered).map((c) => c.text), offered);
      const shown = Math.round(((opens ?? 864) / 864) * 100) + "%";
      assert.deepEqual(chips.filter((c) => c.pressed).map((c) => c.text), [shown]);
      // The choice itself is kept, for a larger screen later.
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("vemo-ui-/index.html"))).size, saved);
      const note = page.locator(".vtb-note");
      assert.equal(await note.count(), offered.length < 4 ? 1 : 0);
    }, { width: 864, height: 683 }));
}

test("a size too large for the screen takes no choice, says why, and passes axe", () =>
  withScreen("assets/art.json", { width: 1600, height: 1000 }, async (page) => {
    await open(page, {});
    await openMenu(page);
    const big = page.locator('.vtb-chip[data-size="1.5"]');
    assert.equal(await big.getAttribute("aria-disabled"), "true");
    // Its description, read out with it, and its help bubble say why.
    const describedBy = await big.getAttribute("aria-describedby");
    assert.equal(await page.locator(`#${describedBy}`).textContent(), "Larger sizes do not fit this screen");
    await big.hover();
    await page.waitForFunction(() => document.querySelector(".vemo-tip.show")?.textContent?.startsWith("150% does not fit this screen"));
    assert.equal(await page.locator(".vemo-tip").textContent(),
      "150% does not fit this screen: the window would be 1296 × 1024 pixels, and the screen has room for 1600 × 1000");
    assert.deepEqual(await findings(page), []);
    // Clicked (past Playwright's own refusal of a disabled control) and pressed from the keyboard.
    await big.click({ force: true });
    await big.focus();
    await page.keyboard.press("Enter");
    await page.waitForTimeout(100);
    assert.deepEqual(await widths(page), []);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("vemo-ui-/index.html") ?? "{}")).size, undefined);
    // A size that fits is taken as before.
    await page.click('.vtb-chip[data-size="1.25"]');
    await page.waitForFunction(() => window.__invokes.some((c) => c.name === "setWindowWidth"));
    assert.deepEqual(await widths(page), [1080]);
    assert.equal(await page.getAttribute('.vtb-chip[data-size="1.25"]', "aria-pressed"), "true");
  }, { width: 864, height: 683 }));
