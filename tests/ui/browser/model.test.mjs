// The preset, A/B and undo model end to end in the browser, over the
// browser-only backend and its factory list (presets.json), driven the way
// the top rail and the controls drive it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage, clearStorage } from "../support/browser.mjs";

const viewport = { width: 700, height: 490 };

// A fresh page: no user presets, no UI state.
async function open(page) {
  await page.waitForSelector("body[data-ready]");
  await clearStorage(page);
  await page.reload();
  await page.waitForSelector("body[data-ready]");
}
const model = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.fixture.presets.model)));
const call = (page, op, ...args) => page.evaluate(([o, a]) => window.fixture.presets[o](...a), [op, args]);
const drive = (page) => page.evaluate(() => window.fixture.vemo.param("drive").value());
// Waits until the model satisfies a condition, given as the body of a function of m.
const until = (page, condition) =>
  page.waitForFunction((c) => new Function("m", "return " + c)(window.fixture.presets.model), condition);

test("loading a preset clears the edited lamp; a knob step lights it, stepping back clears it", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    const first = await model(page);
    assert.equal(first.version, "1.0.0");
    assert.ok(first.factory.length > 2);
    assert.ok(!first.keep.includes("drive") && first.keep.includes("bypass"));

    await call(page, "load", "factory", "Coconut Kick");
    await until(page, "m.current.name === 'Coconut Kick' && !m.edited");
    assert.equal(await drive(page), 0.35);
    await page.focus("#drive");
    await page.keyboard.press("ArrowUp");
    await until(page, "m.edited");
    await page.keyboard.press("ArrowDown");
    await until(page, "!m.edited");
    // A parameter the preset never changes does not light it.
    await page.evaluate(() => window.fixture.vemo.param("bypass").set(true));
    await page.waitForTimeout(100);
    assert.equal((await model(page)).edited, false);
  }, viewport);
});

test("undoing a preset load restores the earlier sound, keeps the loaded name and lights the lamp", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    await call(page, "load", "factory", "Default");
    await call(page, "load", "factory", "Coconut Kick");
    await until(page, "m.current.name === 'Coconut Kick' && !m.edited && m.canUndo");
    const fetched = await page.evaluate(() => {
      // Count the list fetches the serial change causes.
      const presets = window.fixture.vemo.native.presets;
      window.fetches = 0;
      window.fixture.vemo.native.presets = (...a) => (window.fetches++, presets(...a));
      return window.fetches;
    });
    await page.keyboard.press("Control+z");
    await until(page, "m.edited && m.canRedo");
    assert.equal(await drive(page), 0.25);
    assert.equal((await model(page)).current.name, "Coconut Kick");
    await page.waitForFunction((n) => window.fetches > n, fetched);
    await page.keyboard.press("Control+Shift+z");
    await until(page, "!m.edited");
    assert.equal(await drive(page), 0.35);
  }, viewport);
});

test("save makes the sound a current user preset, stepping wraps past it, delete falls back to the first factory preset", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    await call(page, "load", "factory", "Coconut Kick");
    await page.focus("#drive");
    await page.keyboard.press("ArrowUp");
    await until(page, "m.edited");
    assert.equal(await call(page, "save", "  My/Sound "), "MySound");
    await until(page, "m.current.kind === 'user' && m.current.name === 'MySound' && !m.edited");
    const saved = (await model(page)).user.find((p) => p.name === "MySound");
    assert.equal(saved.values.drive, 0.37);
    assert.equal(await call(page, "save", " /// "), "");

    const first = (await model(page)).factory[0].name;
    await call(page, "step", 1);
    await until(page, `m.current.kind === 'factory' && m.current.name === ${JSON.stringify(first)}`);
    await call(page, "step", -1);
    await until(page, "m.current.name === 'MySound'");
    assert.equal(await drive(page), 0.37);

    await call(page, "remove", "MySound");
    // The lists are taken again after a removal: wait for the new ones.
    await until(page, "m.user.length === 0 && m.current.kind === 'factory'");
    const after = await model(page);
    assert.deepEqual(after.user, []);
    assert.deepEqual(after.current, { kind: "factory", name: first });
  }, viewport);
});

test("A/B: the first switch sends nothing, switching back recalls the other sound, copy overwrites without switching", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    await call(page, "load", "factory", "Coconut Kick");
    await until(page, "m.current.name === 'Coconut Kick' && !m.edited");
    await page.evaluate(() => window.fixture.vemo.param("bypass").set(true));
    await call(page, "toggleAB");
    let m = await model(page);
    assert.equal(m.ab.side, "B");
    assert.deepEqual(m.ab.B, m.ab.A);
    assert.ok(!("bypass" in m.ab.A));
    assert.equal(await drive(page), 0.35);

    await page.focus("#drive");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    await until(page, "m.edited");
    await call(page, "toggleAB");
    await page.waitForFunction(() => window.fixture.vemo.param("drive").value() === 0.35);
    await until(page, "!m.edited && m.ab.side === 'A' && m.ab.B.drive === 0.39");
    assert.equal(await page.evaluate(() => window.fixture.vemo.param("bypass").value()), true, "A/B leaves bypass alone");
    await call(page, "toggleAB");
    await page.waitForFunction(() => window.fixture.vemo.param("drive").value() === 0.39);
    await until(page, "m.edited && m.current.name === 'Coconut Kick'");

    // One recall is one undo step.
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.fixture.vemo.param("drive").value() === 0.35);

    await call(page, "copyAB");
    m = await model(page);
    assert.equal(m.ab.side, "B");
    assert.equal(m.ab.A.drive, 0.35);
  }, viewport);
});
