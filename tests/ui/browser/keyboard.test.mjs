// The control page with the keyboard alone: Tab reaches every control in
// order, each announces its role, name and state, and each works from keys.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage } from "../support/browser.mjs";
import { openFresh, valueOf } from "../support/page.mjs";

/** What the focused element announces. */
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  const a = (n) => el?.getAttribute(n) ?? null;
  return {
    tag: el?.tagName.toLowerCase(), role: a("role"), name: a("aria-label") ?? el?.textContent?.trim() ?? "",
    checked: a("aria-checked"), now: a("aria-valuenow"), text: a("aria-valuetext"), expanded: a("aria-expanded"),
    box: el ? (({ left, right, top, bottom }) => ({ left, right, y: (top + bottom) / 2 }))(el.getBoundingClientRect()) : null,
    // A knob's label reads out its value while the knob has keyboard focus.
    live: document.querySelector(`.label[data-param="${el?.getAttribute("data-param")}"]`)?.classList.contains("live") ?? null,
  };
});

/** Tabs once round the page, from its top, and answers what each stop announced. */
async function walk(page) {
  // Past the last control focus leaves the page (the body is active); the
  // next Tab enters it again at the top.
  for (let i = 0; i < 60 && (await focused(page)).tag !== "body"; i++) await page.keyboard.press("Tab");
  const stops = [];
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press("Tab");
    const f = await focused(page);
    if (f.tag === "body") break;
    stops.push(f);
  }
  return stops;
}

/**
 * Where the reading order breaks: a stop drawn above the previous one's row,
 * or wholly left of the previous one in the same row (rows: centres within
 * 40 px). Answers the offending pairs.
 */
function outOfReadingOrder(stops) {
  const bad = [];
  for (let i = 1; i < stops.length; i++) {
    const a = stops[i - 1].box, b = stops[i].box;
    const sameRow = Math.abs(b.y - a.y) <= 40;
    if (sameRow ? b.right <= a.left : b.y < a.y) bad.push(`${stops[i - 1].name} -> ${stops[i].name}`);
  }
  return bad;
}

// Tab order with the drawer open is reading order: the rail left to right
// (Undo and Redo are disabled, out of the walk, until there is history), the
// unit row by row down to the plaque, then the drawer it opened.
const ORDER = [
  ["A/B compare"], ["Previous preset"], ["Preset: Default"], ["Next preset"],
  ["A › B: copy to the other slot"], ["Save preset"], ["Menu"],
  ["slider", "Low Gain"], ["slider", "Mid Gain"], ["slider", "High Gain"], ["slider", "Mid Frequency"],
  ["switch", "Power"], ["slider", "Drive"], ["slider", "Mix"], ["Advanced"],
  ["switch", "High-Pass"], ["slider", "High-Pass Frequency"], ["switch", "Low-Pass"], ["slider", "Low-Pass Frequency"],
  ["switch", "Curve"], ["radio", "Gentle"], ["radio", "Bold"],
  ["slider", "Drive Mode"], ["radio", "Tape"], ["radio", "Tube"], ["radio", "Sat"],
];

test("Tab walks the rail and every control of the unit in reading order, each with its role and name", async () => {
  await withPage("index.html?still", async (page) => {
    await openFresh(page, { drawer: true });
    const stops = await walk(page);
    // Buttons carry no role of their own: their name alone stands for them.
    assert.deepEqual(stops.map((s) => (s.role === null ? [s.name] : [s.role, s.name])), ORDER);
    for (const s of stops.slice(0, 7)) assert.equal(s.tag, "button", s.name);
    assert.deepEqual(outOfReadingOrder(stops), []);
    const knobs = stops.filter((s) => s.live !== null);
    assert.equal(knobs.length, 8);
    assert.ok(knobs.every((s) => s.live), JSON.stringify(knobs));
    const plaque = stops.find((s) => s.name === "Advanced");
    assert.deepEqual([plaque.tag, plaque.expanded], ["button", "true"]);
    assert.equal(await page.getAttribute(".plaque", "aria-controls"), "drawer");
    // Closed, the drawer's controls drop out of the walk.
    await page.focus(".plaque");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.body.classList.contains("drawer-out"));
    const closedStops = await walk(page);
    const closed = closedStops.map((s) => s.name);
    assert.ok(!closed.includes("High-Pass") && closed.includes("Low Gain"), closed.join(", "));
    assert.deepEqual(outOfReadingOrder(closedStops), []);
  });
});

/** Focuses the element the page knows by selector, as Tab would leave it. */
const focus = (page, selector) => page.focus(selector);

test("every control works from the keyboard alone", async () => {
  await withPage("index.html?still", async (page) => {
    await openFresh(page, { drawer: true });
    // Knobs: an arrow key is two hundredths of the range, announced at once.
    for (const id of ["low", "mid", "high", "midfreq", "drive", "mix", "hpffreq", "lpffreq"]) {
      const sel = `.knob[data-param="${id}"]`;
      await focus(page, sel);
      const before = await focused(page);
      assert.equal(before.role, "slider");
      await page.keyboard.press("ArrowUp");
      const after = await focused(page);
      const up = Number(before.now) === 100 ? 0 : 2;
      assert.equal(Number(after.now), Number(before.now) + up, id);
      if (up) assert.notEqual(after.text, before.text, id);
      await page.keyboard.press("ArrowLeft");
      assert.equal(Number((await focused(page)).now), Number(after.now) - 2, id);
    }
    // Switches: Space and Enter flip them; the power switch reads "on" while not bypassed.
    const switches = [["hpf", true], ["lpf", true], ["curve", 1], ["bypass", true]];
    for (const [id, on] of switches) {
      await focus(page, `.hit[data-param="${id}"]`);
      const was = (await focused(page)).checked;
      await page.keyboard.press("Space");
      assert.equal(await valueOf(page, id), on, id);
      assert.notEqual((await focused(page)).checked, was, id);
      await page.keyboard.press("Enter");
      assert.equal((await focused(page)).checked, was, id);
    }
    assert.equal(await page.getAttribute('.hit[data-param="bypass"]', "aria-checked"), "true");
    // Drive Mode: right and up step on, left and down step back, both wrapping.
    await focus(page, '.hit[data-param="mode"]');
    const modes = [];
    for (const key of ["ArrowRight", "ArrowUp", "ArrowUp", "ArrowLeft", "ArrowDown", "Enter"]) {
      await page.keyboard.press(key);
      modes.push((await focused(page)).text);
    }
    assert.deepEqual(modes, ["Tube", "Sat", "Tape", "Sat", "Tube", "Sat"]);
    // Radios pick their choice.
    for (const [name, id, want] of [["Bold", "curve", 1], ["Gentle", "curve", 0], ["Tape", "mode", 0], ["Tube", "mode", 1]]) {
      await focus(page, `[role=radio][aria-label="${name}"]`);
      await page.keyboard.press("Space");
      assert.equal(await valueOf(page, id), want, name);
      assert.equal((await focused(page)).checked, "true", name);
    }
    // The rail's Undo takes back the last change (Tube over Tape).
    await focus(page, 'button[aria-label="Undo"]');
    await page.waitForFunction(() => !document.querySelector('button[aria-label="Undo"]').disabled);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector('[role=radio][aria-label="Tape"]').getAttribute("aria-checked") === "true");
    // The plaque closes and opens the drawer.
    await focus(page, ".plaque");
    await page.keyboard.press("Enter");
    assert.equal((await focused(page)).expanded, "false");
    await page.keyboard.press("Space");
    assert.equal((await focused(page)).expanded, "true");
  });
});

test("a knob clicked with the mouse and then worked from the keyboard reads out its value", async () => {
  await withPage("index.html?still", async (page) => {
    await openFresh(page, { drawer: true });
    for (const id of ["low", "midfreq", "drive", "hpffreq"]) {
      const label = page.locator(`.label[data-param="${id}"]`);
      const name = await label.textContent();
      const knob = page.locator(`.knob[data-param="${id}"]`);
      await knob.click();
      // The pointer leaves: the label returns to the name, the knob keeps the focus.
      await page.mouse.move(3, 3);
      await page.waitForFunction((id) => !document.querySelector(`.label[data-param="${id}"]`).classList.contains("live"), id);
      assert.equal(await label.textContent(), name, id);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-param")), id);
      await page.keyboard.press("ArrowUp");
      assert.ok(await label.evaluate((l) => l.classList.contains("live")), `${id}: no readout after a key`);
      const readout = await label.textContent();
      assert.notEqual(readout, name, id);
      // It follows every further key, and the name returns when the focus leaves.
      await page.keyboard.press("ArrowUp");
      assert.notEqual(await label.textContent(), readout, id);
      await page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement).blur());
      assert.equal(await label.textContent(), name, id);
    }
  });
});
