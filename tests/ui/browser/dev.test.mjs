// The browser-only backend (vemo/vemo-dev.js) driven through the framework's
// own bridge (juce/index.js), the way the page's modules reach it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { withPage, clearStorage } from "../support/browser.mjs";
import { uiDir } from "../support/server.mjs";

const factoryList = JSON.parse(await readFile(join(uiDir, "presets.json"), "utf8"));

// The fixture page's bridge is ready once every relay has its properties.
async function ready(page) {
  await page.waitForFunction(() => {
    const J = window.Juce;
    if (!J) return false;
    const data = window.__JUCE__.initialisationData;
    return [
      ...data.__juce__sliders.map((id) => J.getSliderState(id)),
      ...data.__juce__toggles.map((id) => J.getToggleState(id)),
      ...data.__juce__comboBoxes.map((id) => J.getComboBoxState(id)),
    ].every((s) => s.properties.name !== "");
  });
}

const call = (page, name, ...args) =>
  page.evaluate(([n, a]) => window.Juce.getNativeFunction(n)(...a), [name, args]);

// Every relay's present value as the page reads it: sliders plain, toggles
// booleans, combos choice index.
const values = (page) =>
  page.evaluate(() => {
    const J = window.Juce;
    const data = window.__JUCE__.initialisationData;
    return Object.fromEntries([
      ...data.__juce__sliders.map((id) => [id, J.getSliderState(id).getScaledValue()]),
      ...data.__juce__toggles.map((id) => [id, J.getToggleState(id).getValue()]),
      ...data.__juce__comboBoxes.map((id) => [id, J.getComboBoxState(id).getChoiceIndex()]),
    ]);
  });

// The next few levels events.
const levels = (page, count = 1) =>
  page.evaluate(
    (n) =>
      new Promise((done) => {
        const seen = [];
        const token = window.__JUCE__.backend.addEventListener("levels", (e) => {
          seen.push(e);
          if (seen.length === n) {
            window.__JUCE__.backend.removeEventListener(token);
            done(seen);
          }
        });
      }),
    count,
  );

// A slider moved by a drag gesture through several values.
const drag = (page, id, norms) =>
  page.evaluate(
    ([i, ns]) => {
      const s = window.Juce.getSliderState(i);
      s.sliderDragStarted();
      for (const n of ns) s.setNormalisedValue(n);
      s.sliderDragEnded();
    },
    [id, norms],
  );

async function freshPage(path, fn) {
  await withPage(path, async (page, log) => {
    await clearStorage(page);
    await page.reload();
    await ready(page);
    await fn(page, log);
  });
}

test("relays start with the mirror's properties and defaults", async () => {
  await freshPage("test/dev-bridge.html", async (page) => {
    const seen = await page.evaluate(() => {
      const J = window.Juce;
      const P = window.VEMO_PARAMS;
      const data = window.__JUCE__.initialisationData;
      return {
        lists: [data.__juce__sliders, data.__juce__toggles, data.__juce__comboBoxes],
        mirror: P,
        sliders: Object.keys(P.sliders).map((id) => [J.getSliderState(id).properties, J.getSliderState(id).getScaledValue()]),
        toggles: Object.keys(P.toggles).map((id) => [J.getToggleState(id).properties, J.getToggleState(id).getValue()]),
        combos: Object.keys(P.combos).map((id) => [J.getComboBoxState(id).properties, J.getComboBoxState(id).value]),
      };
    });
    const P = seen.mirror;
    assert.deepEqual(seen.lists, [Object.keys(P.sliders), Object.keys(P.toggles), Object.keys(P.combos)]);
    assert.equal(seen.lists.flat().length, 13);
    assert.ok(!seen.lists.flat().includes("output"));
    Object.values(P.sliders).forEach(({ default: value, ...fields }, i) =>
      assert.deepEqual(seen.sliders[i], [{ ...fields, numSteps: 2147483647, interval: 0, parameterIndex: -1 }, value]),
    );
    Object.values(P.toggles).forEach((t, i) => assert.deepEqual(seen.toggles[i], [{ name: t.name, parameterIndex: -1 }, false]));
    Object.values(P.combos).forEach((c, i) =>
      assert.deepEqual(seen.combos[i], [{ name: c.name, choices: c.choices, parameterIndex: -1 }, c.default / (c.choices.length - 1)]),
    );
    assert.equal(P.sliders.midfreq.name, "Mid Frequency");
    assert.equal(P.combos.mode.name, "Drive Mode");
  });
});

test("defaults answer normalised values on the page's taper", async () => {
  await freshPage("test/dev-bridge.html", async (page) => {
    const d = await call(page, "defaults");
    assert.equal(Object.keys(d).length, 13);
    const cases = { low: 0.5, midfreq: 0.5, drive: 0.25, mix: 1, hpf: 0, bypass: 0, mode: 0, curve: 0 };
    for (const [id, n] of Object.entries(cases)) assert.ok(Math.abs(d[id] - n) < 1e-9, `${id}: ${d[id]}`);
    assert.ok(Math.abs(d.hpffreq - 0.43068) < 1e-5 && Math.abs(d.lpffreq - 0.77815) < 1e-5);
  });
});

test("the preset list: 25 factory presets with full values in stored form", async () => {
  await freshPage("test/dev-bridge.html", async (page) => {
    const list = await call(page, "presets");
    assert.deepEqual(Object.keys(list), ["factory", "user", "current", "keep", "version"]);
    assert.equal(list.factory.length, 25);
    assert.deepEqual(list.factory.map((p) => p.name), factoryList.presets.map((p) => p.name));
    assert.deepEqual(list.user, []);
    assert.deepEqual(list.current, { kind: "factory", name: "Default" });
    assert.deepEqual(list.keep, ["bypass"]);
    assert.equal(list.version, "1.0.0");
    const kick = list.factory.find((p) => p.name === "Coconut Kick");
    assert.deepEqual(kick, {
      name: "Coconut Kick",
      category: "Drums",
      values: {
        low: 5, mid: -4, midfreq: 350, high: 2, drive: 0.35, mix: 1, hpffreq: 30, lpffreq: 12000,
        hpf: true, lpf: false, curve: "Bold", mode: "Tube",
      },
    });
    for (const p of list.factory) assert.ok(!("bypass" in p.values), p.name);
  });
});

test("loading fills missing ids with defaults and moves the serial; applying does not fill and is one undo step", async () => {
  await freshPage("test/dev-bridge.html", async (page) => {
    const [before] = await levels(page);
    assert.deepEqual(Object.keys(before), ["in", "out", "canUndo", "canRedo", "preset"]);
    await page.evaluate(() => {
      window.Juce.getSliderState("mix").setNormalisedValue(0.5);
      window.Juce.getToggleState("bypass").setValue(true);
    });
    const list = await call(page, "loadPreset", "factory", "Coconut Kick");
    assert.deepEqual(list.current, { kind: "factory", name: "Coconut Kick" });
    const loaded = await values(page);
    assert.deepEqual(loaded, {
      low: 5, mid: -4, midfreq: 350, high: 2, drive: 0.35, mix: 1, hpffreq: 30, lpffreq: 12000,
      hpf: true, lpf: false, bypass: true, curve: 1, mode: 1,
    });
    const [after] = await levels(page);
    assert.equal(after.preset, before.preset + 1);

    const missing = await call(page, "loadPreset", "factory", "No Such Preset");
    assert.deepEqual(missing.current, { kind: "factory", name: "Coconut Kick" });

    assert.equal(await call(page, "applyValues", { low: "7.5", mode: "sat", curve: "Fuzz", bypass: false, hpffreq: 9000 }), null);
    assert.deepEqual(await values(page), { ...loaded, low: 7.5, mode: 2, curve: 0, hpffreq: 500 });
    const [applied] = await levels(page);
    assert.equal(applied.preset, after.preset, "applying values leaves the preset identity alone");
    await call(page, "applyValues", [1, 2]);
    assert.deepEqual((await values(page)).low, 7.5, "anything but an object does nothing");

    await call(page, "undo");
    assert.deepEqual(await values(page), loaded);
    await call(page, "undo");
    const back = await values(page);
    assert.equal(back.mix, 0.5);
    assert.equal(back.low, 0);
    await call(page, "redo");
    assert.deepEqual(await values(page), loaded);
    // Undoing and redoing a preset step moves the serial, as the processor's does.
    const [stepped] = await levels(page);
    assert.equal(stepped.preset, after.preset + 3);
  });
});

test("saving cleans the name, replaces a preset of the same name at the end and makes it current", async () => {
  await freshPage("test/dev-bridge.html", async (page) => {
    const cases = [
      ["  My/Preset?  ", "MyPreset"],
      ['a\\b:c*d?e"f<g>h|i', "abcdefghi"],
      ["x".repeat(70), "x".repeat(64)],
      ["x".repeat(63) + "  y", "x".repeat(63)],
      ["     ", ""],
      ["///", ""],
    ];
    for (const [requested, saved] of cases) {
      const list = await call(page, "savePreset", requested);
      assert.equal(list.saved, saved, JSON.stringify(requested));
      assert.deepEqual(Object.keys(list), ["factory", "user", "current", "keep", "version", "saved"]);
      if (saved) assert.deepEqual(list.current, { kind: "user", name: saved });
    }
    let list = await call(page, "presets");
    assert.deepEqual(list.user.map((p) => p.name), ["MyPreset", "abcdefghi", "x".repeat(64), "x".repeat(63)]);
    assert.deepEqual(list.current, { kind: "user", name: "x".repeat(63) }, "an empty name changes nothing");

    await page.evaluate(() => window.Juce.getSliderState("low").setNormalisedValue(0.75));
    list = await call(page, "savePreset", "MyPreset");
    assert.deepEqual(list.user.map((p) => p.name), ["abcdefghi", "x".repeat(64), "x".repeat(63), "MyPreset"]);
    const mine = list.user.at(-1);
    assert.equal(mine.category, "User");
    assert.equal(mine.values.low, 9);
    assert.ok(!("bypass" in mine.values));

    await page.evaluate(() => window.Juce.getSliderState("low").setNormalisedValue(0.5));
    await call(page, "loadPreset", "user", "MyPreset");
    assert.equal((await values(page)).low, 9);
  });
});

test("deleting the current user preset makes the first factory preset current", async () => {
  await freshPage("test/dev-bridge.html", async (page) => {
    await call(page, "savePreset", "One");
    await call(page, "savePreset", "Two");
    let list = await call(page, "deletePreset", "One");
    assert.deepEqual(list.user.map((p) => p.name), ["Two"]);
    assert.deepEqual(list.current, { kind: "user", name: "Two" }, "another preset's deletion leaves the current one");
    const [before] = await levels(page);
    list = await call(page, "deletePreset", "Two");
    assert.deepEqual(list.user, []);
    assert.deepEqual(list.current, { kind: "factory", name: "Default" });
    const [after] = await levels(page);
    assert.equal(after.preset, before.preset + 1);
  });
});

test("undo history: a drag is one step, a change outside a gesture is one, a new step clears redo", async () => {
  await freshPage("test/dev-bridge.html", async (page) => {
    const start = await values(page);
    const [idle] = await levels(page);
    assert.deepEqual([idle.canUndo, idle.canRedo], [false, false]);

    await drag(page, "drive", [0.3, 0.5, 0.7]);
    await page.evaluate(() => window.Juce.getToggleState("lpf").setValue(true));
    await page.evaluate(() => window.Juce.getComboBoxState("mode").setChoiceIndex(2));
    const edited = await values(page);
    assert.deepEqual(edited, { ...start, drive: 0.7, lpf: true, mode: 2 });

    await call(page, "undo");
    assert.deepEqual(await values(page), { ...start, drive: 0.7, lpf: true });
    await call(page, "undo");
    assert.deepEqual(await values(page), { ...start, drive: 0.7 });
    await call(page, "undo");
    assert.deepEqual(await values(page), start, "the whole drag is one step");
    let [state] = await levels(page);
    assert.deepEqual([state.canUndo, state.canRedo], [false, true]);
    await call(page, "undo");
    assert.deepEqual(await values(page), start, "nothing left to undo changes nothing");

    await call(page, "redo");
    assert.deepEqual(await values(page), { ...start, drive: 0.7 });
    await page.evaluate(() => window.Juce.getSliderState("low").setNormalisedValue(0.25));
    [state] = await levels(page);
    assert.deepEqual([state.canUndo, state.canRedo], [true, false]);
    await call(page, "redo");
    assert.equal((await values(page)).lpf, false, "the redo list was cleared");
    assert.equal(state.preset, idle.preset, "knob steps leave the serial alone");
  });
});

test("user presets and UI state persist across a reload, per page path", async () => {
  await freshPage("test/dev-bridge.html", async (page) => {
    await call(page, "savePreset", "Keeper");
    assert.equal(await call(page, "setUiState", '{"drawer":true}'), null);
    await page.reload();
    await ready(page);
    assert.equal(await call(page, "getUiState"), '{"drawer":true}');
    const list = await call(page, "presets");
    assert.deepEqual(list.user.map((p) => p.name), ["Keeper"]);
    assert.deepEqual(list.current, { kind: "factory", name: "Default" });
    const keys = await page.evaluate(() => Object.keys(localStorage).sort());
    assert.deepEqual(keys, ["vemo-ui-/test/dev-bridge.html", "vemo-user-presets-/test/dev-bridge.html"]);
  });
  // Another page path: its own (empty) storage, and its files found from the
  // backend script's own address.
  await withPage("test/dev/bridge.html", async (page) => {
    await ready(page);
    assert.equal(await call(page, "getUiState"), "");
    const list = await call(page, "presets");
    assert.deepEqual(list.user, []);
    assert.equal(list.factory.length, 25);
  });
});

test("the query word still freezes the levels; without it they move", async () => {
  await withPage("test/dev-bridge.html?still", async (page) => {
    await ready(page);
    const seen = await levels(page, 6);
    for (const e of seen) assert.deepEqual([e.in, e.out], [seen[0].in, seen[0].out]);
    assert.equal(seen[0].in, 0.11);
  });
  await withPage("test/dev-bridge.html", async (page) => {
    await ready(page);
    const seen = await levels(page, 6);
    assert.ok(new Set(seen.map((e) => e.in)).size > 1);
    // Out follows in, scaled by the drive (0.25 here): 0.9 + 0.8 * 0.25 / 10.
    for (const e of seen) assert.ok(e.in >= 0 && Math.abs(e.out - e.in * 0.92) < 1e-12, JSON.stringify(e));
  });
});

test("storage that refuses every access is ignored", async () => {
  await withPage("test/dev-no-storage.html", async (page) => {
    await ready(page);
    assert.equal(await call(page, "getUiState"), "");
    await call(page, "setUiState", "{}");
    assert.equal(await call(page, "getUiState"), "{}", "the session keeps its own copy");
    const list = await call(page, "savePreset", "Session");
    assert.equal(list.saved, "Session");
    assert.deepEqual(list.user.map((p) => p.name), ["Session"]);
  });
});

test("a native log line goes to the console; an unknown function answers empty", async () => {
  await freshPage("test/dev-bridge.html", async (page, log) => {
    await call(page, "vemoLog", "hello from the page");
    assert.ok(log.includes("[vemoLog] hello from the page"));
    assert.equal(await call(page, "noSuchFunction"), null);
  });
});

test("inside the plug-in the backend leaves the framework's bridge alone", async () => {
  await withPage("test/dev-plugin.html?align", async (page) => {
    await page.waitForFunction(() => document.readyState === "complete");
    const seen = await page.evaluate(() => ({
      juce: window.__JUCE__,
      overlay: [...document.scripts].some((s) => s.type === "module" && s.src.endsWith("/vemo/vemo-align.js")),
    }));
    assert.deepEqual(seen, { juce: { framework: true }, overlay: true });
  });
});
