// The preset model on the real modules over a small fake bridge, with a fake
// processor that answers the preset functions and echoes loaded values.
import { functions, calls, push, relays, emitLevels, settle } from "./fake-bridge.mjs";
import { test, before } from "node:test";
import assert from "node:assert/strict";

const { presetModel } = await import("../../../Ambrel/ui/vemo/vemo-presets.js");

const preset = (name, values) => ({ name, category: "Test", values });
const proc = {
  factory: [
    preset("Default", { low: 0, midfreq: 1000, drive: 0.25, mode: "Tape", hpf: false }),
    preset("Kick", { low: 5, midfreq: 350, drive: 0.35, mode: "Tube", hpf: true }),
  ],
  user: [preset("Mine", { low: -3, midfreq: 2000, drive: 0.5, mode: "Sat", hpf: false })],
  current: { kind: "factory", name: "Default" },
};
const listObject = () => ({ factory: proc.factory, user: proc.user, current: { ...proc.current }, keep: ["bypass"], version: "1.0.0" });

// Relay form of a stored value, as the processor's echo carries it.
function echo(values) {
  for (const [id, v] of Object.entries(values)) {
    const choices = relays.comboBoxes[id]?.choices;
    push(id, choices ? choices.indexOf(v) / Math.max(1, choices.length - 1) : v);
  }
}

functions.presets = () => listObject();
functions.loadPreset = (kind, name) => {
  const found = (kind === "user" ? proc.user : proc.factory).find((p) => p.name === name);
  if (found) {
    echo(found.values);
    proc.current = { kind, name };
  }
  return listObject();
};
functions.savePreset = (name) => ({ ...listObject(), saved: String(name).replace(/[/?]/g, "").trim() });

let changes = 0;
const m = presetModel({ onChange: () => changes++ });
const lastCalls = (from) => calls.slice(from).filter((c) => c[0] !== "vemoLog");

before(async () => {
  await m.ready;
  await settle();
});

test("the first list is taken: presets, identity, keep list; values() leaves the keep list out", () => {
  assert.equal(m.model.factory.length, 2);
  assert.equal(m.model.user[0].name, "Mine");
  assert.equal(m.model.version, "1.0.0");
  const v = m.values();
  assert.ok(!("bypass" in v));
  assert.deepEqual([v.low, v.midfreq, v.mode, v.hpf, v.curve], [0, 1000, "Tape", false, "Gentle"]);
  push("midfreq", 1234.567891);
  assert.equal(m.values().midfreq, 1234.5679);
  assert.deepEqual(m.list().map((p) => p.kind + "/" + p.name), ["factory/Default", "factory/Kick", "user/Mine"]);
});

test("taking a list: missing fields empty or kept, a missing answer changes nothing", async () => {
  functions.presets = () => ({ factory: [proc.factory[0]] });
  await m.refresh();
  assert.deepEqual([m.model.factory.length, m.model.user, m.model.current.name, m.model.version, m.model.keep],
    [1, [], "Default", "", ["bypass"]]);
  functions.presets = () => null;
  await m.refresh();
  assert.equal(m.model.factory.length, 1);
  functions.presets = () => listObject();
  await m.refresh();
  assert.equal(m.model.user.length, 1);
});

test("edited: off after a load, on beyond 0.001 of the stored value, off again within it", async () => {
  await m.load("factory", "Kick");
  await settle();
  assert.equal(m.model.edited, false);
  const cases = [
    ["low", 5.004, false], ["low", 5.006, true], ["low", 5, false],
    ["midfreq", 350.34, false], ["midfreq", 350.36, true], ["midfreq", 350, false],
    ["mode", 2 / 2, true], ["mode", 1 / 2, false], ["hpf", false, true], ["hpf", true, false],
    ["curve", 1, false], // not in the preset's values
  ];
  for (const [id, relay, edited] of cases) {
    push(id, relay);
    await settle();
    assert.equal(m.model.edited, edited, `${id} ${relay}`);
  }
  await m.load("factory", "Default");
  for (const [relay, edited] of [[0.0009, false], [0.0011, true], [0, false]]) {
    push("low", relay);
    await settle();
    assert.equal(m.model.edited, edited, `low ${relay} near zero`);
  }
});

test("the edited check runs once a frame however many echoes arrive", async () => {
  await settle();
  const before = changes;
  push("low", 1);
  push("low", 2);
  push("midfreq", 500);
  assert.equal(changes, before);
  await settle();
  assert.equal(changes, before + 1);
  assert.equal(m.model.edited, true);
});

test("a current preset missing from the list is never edited", async () => {
  proc.current = { kind: "user", name: "Gone" };
  await m.refresh();
  await settle();
  assert.equal(m.model.edited, false);
});

test("stepping wraps at both ends; a missing current preset steps to the first entry", async () => {
  const target = () => calls.filter((c) => c[0] === "loadPreset").at(-1).slice(1);
  const cases = [
    [{ kind: "user", name: "Mine" }, 1, ["factory", "Default"]],
    [{ kind: "factory", name: "Default" }, -1, ["user", "Mine"]],
    [{ kind: "factory", name: "Default" }, 1, ["factory", "Kick"]],
    [{ kind: "factory", name: "Kick" }, 4, ["user", "Mine"]],
    [{ kind: "factory", name: "Default" }, -4, ["user", "Mine"]],
    [{ kind: "user", name: "Gone" }, 1, ["factory", "Default"]],
    [{ kind: "user", name: "Gone" }, -1, ["factory", "Default"]],
  ];
  for (const [current, d, want] of cases) {
    proc.current = current;
    await m.refresh();
    await m.step(d);
    assert.deepEqual(target(), want, `${current.name} ${d}`);
  }
  const saved = [proc.factory, proc.user];
  proc.factory = [];
  proc.user = [];
  await m.refresh();
  const n = calls.length;
  await m.step(1);
  assert.deepEqual(lastCalls(n), []);
  await m.reset();
  assert.deepEqual(target(), ["factory", "Default"]);
  [proc.factory, proc.user] = saved;
  proc.factory = [preset("Init", {}), ...proc.factory];
  await m.refresh();
  proc.current = { kind: "user", name: "Mine" };
  await m.reset();
  assert.deepEqual(target(), ["factory", "Init"]);
  proc.factory = saved[0];
  await m.refresh();
});

test("A/B: the first switch copies and sends nothing, switching back recalls, copyAB overwrites the other slot", async () => {
  await m.load("factory", "Kick");
  const n = calls.length;
  m.toggleAB();
  assert.equal(m.model.ab.side, "B");
  assert.deepEqual(m.model.ab.A, m.values());
  assert.deepEqual(m.model.ab.B, m.model.ab.A);
  assert.notEqual(m.model.ab.B, m.model.ab.A);
  assert.deepEqual(lastCalls(n), []);

  push("low", -7);
  const slotA = m.model.ab.A;
  m.toggleAB();
  assert.equal(m.model.ab.side, "A");
  assert.equal(m.model.ab.B.low, -7);
  assert.deepEqual(lastCalls(n), [["applyValues", slotA]]);
  assert.ok(!("bypass" in slotA));

  push("low", 2);
  m.copyAB();
  assert.equal(m.model.ab.side, "A");
  assert.equal(m.model.ab.B.low, 2);
  assert.equal(lastCalls(n).length, 1);
});

test("levels: undo state as booleans; a new serial refreshes the list, the first only records it", async () => {
  const presetsCalls = () => calls.filter((c) => c[0] === "presets").length;
  const before = changes;
  const fetched = presetsCalls();
  emitLevels({ in: 0, out: 0, canUndo: 1, canRedo: false, preset: 4 });
  assert.deepEqual([m.model.canUndo, m.model.canRedo, changes], [true, false, before + 1]);
  assert.equal(presetsCalls(), fetched);
  emitLevels({ in: 0, out: 0, canUndo: true, canRedo: false, preset: 4 });
  assert.equal(changes, before + 1);
  assert.equal(presetsCalls(), fetched);
  emitLevels({ in: 0, out: 0, canUndo: true, canRedo: true, preset: 5 });
  assert.equal(m.model.canRedo, true);
  assert.equal(presetsCalls(), fetched + 1);
});

test("save resolves to the name saved, or the empty string", async () => {
  assert.equal(await m.save(" My/Preset? "), "MyPreset");
  assert.equal(await m.save(" /? "), "");
  functions.savePreset = () => null;
  assert.equal(await m.save("Any"), "");
});

test("a saved A/B object is restored when it has a side, else replaced by a fresh one", () => {
  const slot = { low: 1 };
  const cases = [
    [{ side: "B", A: slot, B: null }, { side: "B", A: slot, B: null }],
    [{ A: slot, B: slot }, { side: "A", A: null, B: null }],
    [{ side: "C", A: slot }, { side: "A", A: null, B: null }],
    [{ side: "A", A: "junk", B: [1] }, { side: "A", A: null, B: null }],
    [undefined, { side: "A", A: null, B: null }],
  ];
  for (const [ab, want] of cases) assert.deepEqual(presetModel({ ab }).model.ab, want, JSON.stringify(ab));
});
