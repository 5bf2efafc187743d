// The page runtime's control behaviours in the browser, over the browser-only
// backend: a 1000 x 700 stage shown at 0.7 (so stage pixels and window pixels
// differ), knobs, a switch, a radio group, the undo keys, the help bubble and
// the UI state across a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage, clearStorage } from "../support/browser.mjs";

const SCALE = 0.7;
const viewport = { width: 700, height: 490 };

async function open(page) {
  await page.waitForSelector("body[data-ready]");
}
const norm = (page, id) => page.evaluate((i) => window.fixture.vemo.param(i).norm(), id);
const setNorm = (page, id, n) => page.evaluate(([i, v]) => window.fixture.vemo.param(i).setNorm(v), [id, n]);
const value = (page, id) => page.evaluate((i) => window.fixture.vemo.param(i).value(), id);
const close = (a, b, what, tol = 1e-9) => assert.ok(Math.abs(a - b) < tol, `${what}: ${a} is not ${b}`);
const closeBox = (box, want, what) => {
  for (const k of ["x", "y", "width", "height"]) close(box[k], want[k], `${what} ${k}`, 0.01);
};

async function centre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Presses on the knob's centre and moves through points given in stage
// pixels from there (right and up positive), then releases.
async function drag(page, selector, points, { shift = false } = {}) {
  const c = await centre(page, selector);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  for (const [right, up] of points) await page.mouse.move(c.x + right * SCALE, c.y - up * SCALE, { steps: 6 });
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
}

// Wheel notches on an element, gap ms apart, dispatched inside the page so the
// gaps do not depend on the test driver's latency. Answers whether every
// notch's default (scrolling) was prevented.
const wheel = (page, selector, notches, gap = 60) =>
  page.evaluate(
    async ([sel, list, ms]) => {
      const el = document.querySelector(sel);
      let prevented = true;
      for (const init of list) {
        prevented = !el.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init })) && prevented;
        await new Promise((r) => setTimeout(r, ms));
      }
      return prevented;
    },
    [selector, notches, gap],
  );

test("the stage is scaled as one unit to the window and refits on resize", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    assert.equal(await page.evaluate(() => window.fixture.vemo.stageScale()), SCALE);
    closeBox(await page.locator("#stage").boundingBox(), { x: 0, y: 0, width: 700, height: 490 }, "stage");
    await page.setViewportSize({ width: 1000, height: 1000 });
    await page.waitForFunction(() => window.fixture.vemo.stageScale() === 1);
    closeBox(await page.locator("#stage").boundingBox(), { x: 0, y: 150, width: 1000, height: 700 }, "stage");
  }, viewport);
});

test("a knob drag: 320 stage pixels cover the range, a fifth of it with Shift; right and up raise", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    const cases = [
      [0, [[0, 160]], false, 0.5],
      [0, [[0, 320]], false, 1],
      [0, [[160, 0]], false, 0.5],
      [0, [[100, 60]], false, 0.5],
      [0.5, [[0, -160]], false, 0],
      [0, [[0, 320]], true, 0.2],
      [0.5, [[-80, 0]], true, 0.45],
    ];
    for (const [from, points, shift, want] of cases) {
      await setNorm(page, "drive", from);
      await drag(page, "#drive", points, { shift });
      close(await norm(page, "drive"), want, `from ${from} by ${JSON.stringify(points)}${shift ? " with Shift" : ""}`);
    }
    // The knob draws and describes itself from the same value.
    const knob = page.locator("#drive");
    assert.equal(await knob.getAttribute("data-n"), String(await norm(page, "drive")));
    assert.equal(await knob.getAttribute("aria-valuenow"), "45");
    assert.equal(await knob.getAttribute("aria-valuetext"), "45%");
    assert.equal(await knob.getAttribute("aria-label"), "Drive");
  }, viewport);
});

test("turning back past the end responds at once; Shift pressed mid-drag does not jump", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    await setNorm(page, "drive", 0);
    // 420 stage pixels towards the top, then 50 back.
    await drag(page, "#drive", [[210, 210], [160, 210]]);
    close(await norm(page, "drive"), 1 - 50 / 320, "turned back");

    await setNorm(page, "drive", 0.5);
    const c = await centre(page, "#drive");
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 60 * SCALE, { steps: 4 });
    await page.keyboard.down("Shift");
    await page.mouse.move(c.x, c.y - 60 * SCALE - 80 * SCALE, { steps: 4 });
    await page.keyboard.up("Shift");
    await page.mouse.up();
    close(await norm(page, "drive"), 0.5 + 60 / 320 + 80 / 1600, "fine after coarse");
  }, viewport);
});

test("five wheel notches within 350 ms are one undo step; Shift makes them fine", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    await setNorm(page, "drive", 0.4);
    assert.equal(await wheel(page, "#drive", Array(5).fill({ deltaY: -100 })), true, "the page must not scroll");
    close(await norm(page, "drive"), 0.46, "five notches up");
    assert.equal(await page.locator("#drive.active").count(), 1, "active during the burst");
    await page.waitForFunction(() => !document.querySelector("#drive").classList.contains("active"));
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.fixture.vemo.param("drive").norm() !== 0.46);
    close(await norm(page, "drive"), 0.4, "one undo takes the whole burst back");

    const cases = [
      [{ deltaY: 100 }, -0.012],
      [{ deltaY: -100, shiftKey: true }, 0.002],
      // Shift turns the wheel sideways in some engines.
      [{ deltaX: -100, deltaY: 0, shiftKey: true }, 0.002],
      [{ deltaX: -100, deltaY: 0 }, 0],
    ];
    for (const [init, step] of cases) {
      const before = await norm(page, "drive");
      await wheel(page, "#drive", [init], 0);
      close(await norm(page, "drive"), before + step, JSON.stringify(init));
    }
  }, viewport);
});

test("arrow keys step the knob, each press its own undo step; double-click goes to the default", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    await setNorm(page, "drive", 0.5);
    await page.focus("#drive");
    const keys = [["ArrowUp", 0.52], ["ArrowRight", 0.54], ["Shift+ArrowDown", 0.538], ["ArrowLeft", 0.518], ["a", 0.518]];
    for (const [key, want] of keys) {
      await page.keyboard.press(key);
      close(await norm(page, "drive"), want, key);
    }
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => Math.abs(window.fixture.vemo.param("drive").norm() - 0.538) < 1e-9);
    await page.keyboard.press("Control+Shift+Z");
    await page.waitForFunction(() => Math.abs(window.fixture.vemo.param("drive").norm() - 0.518) < 1e-9);

    for (const [id, n] of [["drive", 0.25], ["midfreq", 0.5]]) {
      await setNorm(page, id, 0.9);
      await page.dblclick("#" + id);
      close(await norm(page, id), n, id + " default");
    }
    close(await value(page, "midfreq"), 1000, "midfreq default on the logarithmic taper");
    // The default is one undo step.
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.fixture.vemo.param("midfreq").norm() > 0.89);
  }, viewport);
});

test("Ctrl+Z in a text field is the field's own undo, not the sound's", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    await page.focus("#drive");
    await page.keyboard.press("ArrowUp");
    const after = await norm(page, "drive");
    await page.focus("#name");
    await page.keyboard.type("abc");
    await page.keyboard.press("Control+z");
    await page.waitForTimeout(200);
    close(await norm(page, "drive"), after, "drive untouched");
    await page.focus("#drive");
    await page.keyboard.press("Control+z");
    await page.waitForFunction((a) => window.fixture.vemo.param("drive").norm() !== a, after);
  }, viewport);
});

test("the switch flips on click, Space and Enter; the radio group selects on the same", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    const hpf = page.locator("#hpf");
    const steps = [[() => hpf.click(), true], [() => page.keyboard.press("Space"), false], [() => page.keyboard.press("Enter"), true]];
    for (const [act, on] of steps) {
      await act();
      assert.equal(await value(page, "hpf"), on);
      assert.equal(await hpf.getAttribute("aria-checked"), String(on));
      assert.equal(await page.locator("#hpf.on").count(), on ? 1 : 0);
    }
    assert.equal(await hpf.getAttribute("role"), "switch");
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => window.fixture.vemo.param("hpf").value() === false);

    const picks = [[() => page.click("#mode-2"), 2], [() => page.focus("#mode-0").then(() => page.keyboard.press("Enter")), 0],
      [() => page.focus("#mode-1").then(() => page.keyboard.press("Space")), 1]];
    for (const [act, index] of picks) {
      await act();
      assert.equal(await value(page, "mode"), index);
      assert.equal(await page.locator("#stage").getAttribute("data-mode"), String(index));
      const checked = await page.$$eval(".radio", (els) => els.map((e) => e.getAttribute("aria-checked")));
      assert.deepEqual(checked, [0, 1, 2].map((i) => String(i === index)));
    }
  }, viewport);
});

test("the help bubble opens after its delay, below near the top, above elsewhere, and closes on leave and press", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    const bubble = page.locator(".vemo-tip");
    for (const [selector, text, below] of [["#midfreq", "Mid frequency", true], ["#drive", "Drive 25%", false]]) {
      await page.hover(selector);
      await page.waitForSelector(".vemo-tip.show");
      assert.equal(await bubble.textContent(), text);
      assert.equal(await bubble.getAttribute("role"), "tooltip");
      const b = await bubble.boundingBox();
      const el = await page.locator(selector).boundingBox();
      close(b.x + b.width / 2, el.x + el.width / 2, "centred", 0.01);
      if (below) assert.ok(b.y >= el.y + el.height + 10 * SCALE - 0.5, "below");
      else assert.ok(b.y + b.height <= el.y - 10 * SCALE + 0.5, "above");
      await page.mouse.move(5, 5);
      await page.waitForSelector(".vemo-tip:not(.show)", { state: "attached" });
    }
    const c = await centre(page, "#midfreq");
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.waitForTimeout(300);
    await page.mouse.up();
    assert.equal(await page.locator(".vemo-tip.show").count(), 0);
  }, viewport);
});

test("the UI state survives a reload through browser storage", async () => {
  await withPage("test/runtime.html", async (page) => {
    await open(page);
    await clearStorage(page);
    await page.reload();
    await open(page);
    assert.deepEqual(await page.evaluate(() => window.fixture.ui), {});
    const state = { drawer: true, size: 1.25, ab: { side: "B", A: { low: 1 }, B: null } };
    await page.evaluate((s) => window.fixture.vemo.saveUiState(s), state);
    await page.reload();
    await open(page);
    assert.deepEqual(await page.evaluate(() => window.fixture.ui), state);
    await clearStorage(page);
  }, viewport);
});
