// The top rail on its own stage over the browser-only backend: its buttons,
// display, pop-ups, saving and window sizes, driven the way a user drives
// them. Native calls are observed by wrapping the imitated bridge's
// emitEvent before any page script runs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage, clearStorage } from "../support/browser.mjs";
import { inkBox } from "../support/page.mjs";

const FIXTURE = "test/topbar.html";
const VIEW = { width: 1536, height: 560 };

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

/** A fresh start: no saved UI state, no user presets, calls recorded. */
async function fresh(page) {
  await page.addInitScript(recordNativeCalls);
  await clearStorage(page);
  await reload(page);
}

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => document.body.classList.contains("loaded"));
}

const button = (page, name) => page.getByRole("button", { name, exact: true });
const title = (page) => page.locator(".vtb-title").textContent();
const low = (page) => page.evaluate(async () => (await import("/vemo/vemo.js")).param("low").value());
const setLow = (page, v) =>
  page.evaluate(async (v) => (await import("/vemo/vemo.js")).param("low").set(v), v);
const calls = (page, name) =>
  page.evaluate((name) => window.__invokes.filter((c) => c.name === name).map((c) => c.params), name);

test("Undo and Redo start disabled, enable after the first change and step the history", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    assert.equal(await button(page, "Undo").isDisabled(), true);
    assert.equal(await button(page, "Redo").isDisabled(), true);

    // The time from the change to the enabled button, measured in the page.
    const ms = await page.evaluate(async () => {
      const undo = document.querySelector('[aria-label="Undo"]');
      const { param } = await import("/vemo/vemo.js");
      const t0 = performance.now();
      const enabled = new Promise((done) =>
        new MutationObserver(() => !undo.disabled && done(performance.now() - t0))
          .observe(undo, { attributes: true }));
      param("low").set(4);
      return enabled;
    });
    console.log(`Undo enabled ${ms.toFixed(1)} ms after the first change`);
    // One levels tick is 33 ms; the bound leaves room for a busy machine.
    assert.ok(ms < 250, `Undo enabled only after ${ms} ms`);

    await button(page, "Undo").click();
    await page.waitForFunction(async () => (await import("/vemo/vemo.js")).param("low").value() === 0);
    await page.waitForFunction(() => !document.querySelector('[aria-label="Redo"]').disabled);
    await button(page, "Redo").click();
    await page.waitForFunction(async () => (await import("/vemo/vemo.js")).param("low").value() === 4);
  }, VIEW));

test("A/B shows the current slot, flips, and Copy overwrites the other slot", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const ab = button(page, "A/B compare");
    // The copy button's name holds what is printed on it (a voice user says
    // "click A B") and follows the slots.
    const copy = page.locator(".vtb-copy");
    assert.equal(await ab.textContent(), "A");
    assert.equal(await copy.textContent(), "A›B");
    assert.equal(await copy.getAttribute("aria-label"), "A › B: copy to the other slot");

    await setLow(page, 4);
    await ab.click(); // B starts as a copy of A
    assert.equal(await ab.textContent(), "B");
    assert.equal(await copy.textContent(), "B›A");
    assert.equal(await copy.getAttribute("aria-label"), "B › A: copy to the other slot");
    assert.match(await ab.getAttribute("class"), /vtb-on-b/);

    await setLow(page, -3);
    await ab.click(); // back on A: its sound returns
    await page.waitForFunction(async () => (await import("/vemo/vemo.js")).param("low").value() === 4);
    assert.equal(await ab.textContent(), "A");

    await copy.click(); // B now holds 4, not -3
    await ab.click();
    await page.waitForTimeout(200);
    assert.equal(await low(page), 4);
    // The slots go into the UI state with the rest of the page's settings.
    await page.waitForFunction(() => window.railUi.ab && window.railUi.ab.side === "B");
  }, VIEW));

test("Saving: prefilled for a user preset, Enter saves, Escape cancels, an empty name does nothing", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const field = page.getByRole("textbox", { name: "Preset name" });
    const userCount = () => page.evaluate(() => window.rail.model.user.length);

    await button(page, "Save preset").click();
    assert.equal(await field.isVisible(), true);
    assert.equal(await field.inputValue(), "", "a factory preset's name is not offered");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Preset name");
    await field.fill("Warm Keys");
    await field.press("Enter");
    await page.waitForFunction(() => document.querySelector(".vtb-title").textContent === "Warm Keys");
    assert.equal(await field.isVisible(), false);
    assert.equal(await page.locator(".vtb-category").textContent(), "User");
    assert.equal(await userCount(), 1);
    assert.match(await button(page, "Save preset").getAttribute("class"), /vtb-flash/);

    await button(page, "Save preset").click();
    assert.equal(await field.inputValue(), "Warm Keys");
    const selected = await field.evaluate((f) => [f.selectionStart, f.selectionEnd]);
    assert.deepEqual(selected, [0, "Warm Keys".length]);
    await field.fill("Other");
    await field.press("Escape");
    assert.equal(await field.isVisible(), false);
    assert.equal(await button(page, "Next preset").isVisible(), true);

    await button(page, "Save preset").click();
    await field.fill("   ");
    await field.press("Enter");
    await page.waitForTimeout(150);
    assert.equal(await field.isVisible(), true, "an empty name keeps the field open");
    await field.press("Escape");
    assert.equal(await userCount(), 1);
    assert.deepEqual(await calls(page, "savePreset"), [["Warm Keys"]]);
  }, VIEW));

test("Menu and list: each opener toggles its pop-up, one closes the other, Escape and outside presses close both", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const list = page.getByRole("listbox", { name: "Presets" });
    const menu = page.locator(".vtb-menu");
    const menuButton = button(page, "Menu");
    const nameButton = page.getByRole("button", { name: /^Preset: / });
    const shown = async () => [await list.isVisible(), await menu.isVisible()];

    await menuButton.click();
    assert.deepEqual(await shown(), [false, true]);
    assert.equal(await menuButton.getAttribute("aria-expanded"), "true");
    await menuButton.click();
    assert.deepEqual(await shown(), [false, false]);
    assert.equal(await menuButton.getAttribute("aria-expanded"), "false");

    await nameButton.click();
    assert.deepEqual(await shown(), [true, false]);
    assert.equal(await nameButton.getAttribute("aria-expanded"), "true");
    await menuButton.click();
    assert.deepEqual(await shown(), [false, true]);
    assert.equal(await nameButton.getAttribute("aria-expanded"), "false");
    await menuButton.click();

    const closers = [
      ["Escape", () => page.keyboard.press("Escape")],
      ["a press outside", () => page.mouse.click(120, 400)],
    ];
    for (const [how, close] of closers) {
      for (const opener of [menuButton, nameButton]) {
        await opener.click();
        const open = await shown();
        assert.deepEqual(open, opener === menuButton ? [false, true] : [true, false]);
        // A press on another rail button keeps the pop-up open.
        await button(page, "A/B compare").click();
        assert.deepEqual(await shown(), open, `${how}: a rail button closed the pop-up`);
        await close();
        assert.deepEqual(await shown(), [false, false], `${how} left a pop-up open`);
      }
    }
  }, VIEW));

test("Small wheel movements over the name add up to one step per 40", async (t) => {
  const cases = [
    { deltas: [10, 10, 10], name: "Default" },
    { deltas: [10, 10, 10, 10], name: "Coconut Kick" },
    { deltas: [-10, -10, -10, -10], name: "Lo-Fi Lagoon" }, // wraps to the last preset
    { deltas: [25, 25, 25], name: "Coconut Kick" }, // the sum restarts after a step
  ];
  for (const { deltas, name } of cases) {
    await t.test(deltas.join(" "), () =>
      withPage(FIXTURE, async (page) => {
        await fresh(page);
        const box = await page.locator(".vtb-name").boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        for (const d of deltas) await page.mouse.wheel(0, d);
        await page.waitForTimeout(300);
        assert.equal(await title(page), name);
        assert.equal((await calls(page, "loadPreset")).length, name === "Default" ? 0 : 1);
      }, VIEW));
  }
});

test("The list shows the empty message, then a saved preset under Your presets, highlighted", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const list = page.getByRole("listbox", { name: "Presets" });
    const mine = list.getByRole("group", { name: "Your presets" });
    await page.getByRole("button", { name: /^Preset: / }).click();
    assert.equal(await mine.textContent(), "Your presetsNothing saved yet. Press Save to keep a sound.");
    assert.equal(await list.getByRole("option", { selected: true }).textContent(), "Default");
    assert.equal(await list.getByRole("option").count(), 25);

    await button(page, "Save preset").click();
    await page.keyboard.type("Night Swim");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".vtb-title").textContent === "Night Swim");
    await page.getByRole("button", { name: /^Preset: / }).click();
    assert.deepEqual(await mine.getByRole("option").allTextContents(), ["Night Swim"]);
    assert.equal(await mine.getByRole("option", { selected: true }).count(), 1);
    assert.equal(await list.getByRole("option", { selected: true }).count(), 1);

    // Choosing an entry loads it and closes the list.
    await list.getByRole("option", { name: "Mango Bass" }).click();
    await page.waitForFunction(() => document.querySelector(".vtb-title").textContent === "Mango Bass");
    assert.equal(await list.isVisible(), false);
    assert.equal(await page.locator(".vtb-category").textContent(), "Bass");
  }, VIEW));

test("The Delete entry is offered only for a user preset, and deletes it", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const entries = () => page.locator(".vtb-menu button").allTextContents();
    await button(page, "Menu").click();
    assert.deepEqual(await entries(),
      ["75%", "100%", "125%", "150%", "Reset to Default", "Show presets folder"]);
    await page.keyboard.press("Escape");

    await button(page, "Save preset").click();
    await page.keyboard.type("Keeper");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".vtb-title").textContent === "Keeper");
    await button(page, "Menu").click();
    assert.ok((await entries()).includes("Delete “Keeper”"));
    await button(page, "Delete “Keeper”").click();
    await page.waitForFunction(() => document.querySelector(".vtb-title").textContent === "Default");
    assert.equal(await page.evaluate(() => window.rail.model.user.length), 0);
    assert.deepEqual(await calls(page, "deletePreset"), [["Keeper"]]);
  }, VIEW));

test("Preset names are shown as text, never as markup", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const name = '<img src=x onerror="window.injected=1">Bold & <b>bright</b>';
    // A stored user preset whose name the imitated store would never clean.
    await page.evaluate((name) => {
      localStorage.setItem("vemo-user-presets-" + location.pathname,
        JSON.stringify([{ name, category: "User", values: {} }]));
    }, name);
    await reload(page);
    await page.evaluate((name) => window.rail.load("user", name), name);
    await page.waitForFunction((name) => document.querySelector(".vtb-title").textContent === name, name);
    await page.getByRole("button", { name: /^Preset: / }).click();
    assert.equal(await page.getByRole("option", { selected: true }).textContent(), name);
    await button(page, "Menu").click();
    assert.equal(await button(page, `Delete “${name}”`).count(), 1);
    assert.equal(await page.locator("#topbar img, #topbar b").count(), 7, "only the rail and six caps are images");
    assert.equal(await page.evaluate(() => window.injected), undefined);
  }, VIEW));

for (const path of [FIXTURE, "index.html"]) {
  test(`Choosing 150% asks for width 1296, and a reload with it saved asks again after load (${path})`, () =>
    withPage(path, async (page) => {
      await fresh(page);
      await page.waitForTimeout(100);
      assert.deepEqual(await calls(page, "setWindowWidth"), [], "no saved size, no request");
      await button(page, "Menu").click();
      await button(page, "150%").click();
      assert.deepEqual(await calls(page, "setWindowWidth"), [[1296]]);
      assert.equal(await button(page, "150%").getAttribute("aria-pressed"), "true");
      assert.equal(await button(page, "100%").getAttribute("aria-pressed"), "false");

      await reload(page);
      assert.deepEqual(await calls(page, "setWindowWidth"), [[1296]]);
      await button(page, "Menu").click();
      assert.equal(await button(page, "150%").getAttribute("aria-pressed"), "true");
    }, path === FIXTURE ? VIEW : undefined));
}

test("With the list open, a preset loaded by the host moves the highlight", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const list = page.getByRole("listbox", { name: "Presets" });
    await page.getByRole("button", { name: /^Preset: / }).click();
    assert.equal(await list.getByRole("option", { selected: true }).textContent(), "Default");
    // The host's own load: straight into the backend, past the page's model.
    await page.evaluate(() => window.__JUCE__.backend.emitEvent("__juce__invoke",
      { name: "loadPreset", params: ["factory", "Growl Branch"], resultId: 1e9 }));
    await page.waitForFunction(() =>
      document.querySelector('[role="option"][aria-selected="true"]')?.textContent === "Growl Branch");
    assert.equal(await list.isVisible(), true);
    assert.equal(await list.getByRole("option", { selected: true }).count(), 1);
    assert.equal(await title(page), "Growl Branch");
  }, VIEW));

test("The edited lamp shows after a change and hides when the value returns", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const lamp = page.locator(".vtb-lamp");
    const nameButton = page.locator(".vtb-name");
    assert.equal(await lamp.isVisible(), false);
    await setLow(page, 4);
    await lamp.waitFor({ state: "visible" });
    assert.equal(await nameButton.getAttribute("aria-label"), "Preset: Default (edited)");
    await setLow(page, 0.0001); // within the tolerance of the preset's 0
    await lamp.waitFor({ state: "hidden" });
    assert.equal(await nameButton.getAttribute("aria-label"), "Preset: Default");
  }, VIEW));

test("Help bubbles name the shortcuts of this platform and the A/B slots", () =>
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    const mac = await page.evaluate(() => /mac/i.test(navigator.platform));
    const cases = [
      ["Undo", mac ? "Undo  (⌘Z)" : "Undo  (Ctrl+Z)"],
      ["Redo", mac ? "Redo  (⇧⌘Z)" : "Redo  (Ctrl+Shift+Z)"],
      ["A/B compare", "Compare: now on A. Click to switch to B"],
      ["A › B: copy to the other slot", "Copy this sound into B"],
    ];
    for (const [name, text] of cases) {
      await page.mouse.move(5, 500);
      await button(page, name).hover();
      await page.waitForFunction((text) => {
        const b = document.querySelector(".vemo-tip");
        return b?.classList.contains("show") && b.textContent === text;
      }, text, { timeout: 3000 });
    }
  }, VIEW));

// The rail's parts as the alignment overlay sees them, and the letters' ink
// as drawn: everything on the rail centres on its axis (823 here) and on the
// button face midline (4 + 89 · 0.7 = 66.3).
const AXIS = 823;
const FACE = 66.3;
const RAIL_BOTTOM = 140; // stage y below which nothing belongs to the rail

test("The rail's art, letters and name line up on its axis and face midline, with no near misses", () =>
  withPage(FIXTURE + "?align", async (page) => {
    await fresh(page);
    await page.waitForFunction(() => window.vemoAlign);
    for (const preset of ["Default", "Coconut Kick"]) {
      await page.evaluate((name) => window.rail.load("factory", name), preset);
      await page.waitForFunction((name) => document.querySelector(".vtb-title").textContent === name, preset);
      const d = await page.evaluate(() => window.vemoAlign.data());
      const rail = d.parts.find((p) => p.name.startsWith("img.vtb-rail"));
      assert.deepEqual([rail?.x, rail?.y], [AXIS, FACE], preset);
      const name = d.parts.find((p) => p.name.startsWith("span.vtb-title"));
      assert.ok(Math.abs(name.x - AXIS) <= 0.25, `${preset}: name at x ${name.x}`);
      const misses = d.nearMisses.filter((n) => n.a.y < RAIL_BOTTOM && n.b.y < RAIL_BOTTOM);
      assert.deepEqual(misses, [], preset);
    }
    // Alone, the name's box is centred on its capitals, and so on the midline.
    await page.evaluate(() => window.rail.load("factory", "Default"));
    // The load answers asynchronously: read the rail once it shows the name.
    await page.waitForFunction(() => document.querySelector(".vtb-title").textContent === "Default");
    const alone = await page.evaluate(() => window.vemoAlign.data().parts.find((p) => p.name.startsWith("span.vtb-title")));
    assert.ok(Math.abs(alone.y - FACE) <= 0.25, `name alone at y ${alone.y}`);
  }, VIEW));

test("The A/B and copy letters' capitals are drawn centred on the face midline", () =>
  // Four times the stage size: the stage scales by 4, so the ink is read to a quarter of a stage pixel.
  withPage(FIXTURE, async (page) => {
    await fresh(page);
    // On B, both buttons lead with a flat-topped capital B.
    await button(page, "A/B compare").click();
    await page.waitForFunction(() => document.querySelector(".vtb-ab .vtb-ink").textContent === "B");
    await page.addStyleTag({ content: ".vtb-rail, .vtb-cap { visibility: hidden; } .vtb-ink { color: #fff !important; animation: none !important; }" });
    const f = await page.evaluate(() => {
      const s = document.getElementById("stage");
      const r = s.getBoundingClientRect();
      return { left: r.left, top: r.top, scale: r.width / s.offsetWidth };
    });
    for (const selector of [".vtb-ab .vtb-ink", ".vtb-copy .vtb-ink > span:first-child"]) {
      const box = await page.locator(selector).boundingBox();
      // The letter's ink: pixels lit beyond half.
      const ink = await inkBox(page, { x: box.x - 4, y: box.y - 4, width: box.width + 8, height: box.height + 8 },
        (r) => r > 128);
      assert.ok(ink, `${selector}: no ink found`);
      // Screenshot pixels are window pixels; back to stage pixels.
      const mid = ((ink.y0 + ink.y1) / 2 - f.top) / f.scale;
      assert.ok(Math.abs(mid - FACE) <= 0.5, `${selector}: capitals centred at y ${mid.toFixed(2)}`);
    }
  }, { width: 4 * VIEW.width, height: 4 * VIEW.height }));
