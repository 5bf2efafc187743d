// The page runtime's pure logic on the real module, over a small fake bridge:
// tapers, typed values, value texts, parameter kinds, UI state, the stage fit,
// the undo keys and the error log.
import { functions, calls, relayValue, push, settle } from "./fake-bridge.mjs";
import { test, before } from "node:test";
import assert from "node:assert/strict";

functions.defaults = () => ({ midfreq: 0.5, drive: 0.25, hpf: 0 });
const vemo = await import("../../../Ambrel/ui/vemo/vemo.js");
const { param, parseValue, formatValue, loadUiState, saveUiState, stage, setStageHeight, stageScale } = vemo;

const close = (a, b, tol = 1e-9) => assert.ok(Math.abs(a - b) <= tol, `${a} is not ${b}`);

before(async () => {
  // Parameter objects subscribe on first use; the relays answer on the next tick.
  for (const id of ["low", "midfreq", "hpffreq", "lpffreq", "drive", "amount", "attack", "hold", "curvy", "ratio",
    "spread", "hpf", "curve", "mode", "single"]) param(id);
  await vemo.ready;
  await settle();
});

test("the defaults call starts at load and its answer gives defaultNorm, 0 where missing", () => {
  assert.deepEqual(calls[0], ["defaults"]);
  assert.equal(param("midfreq").defaultNorm(), 0.5);
  assert.equal(param("low").defaultNorm(), 0);
});

test("tapers: logarithmic for Hz and for ranges the mirror marks, else linear with skew", () => {
  const cases = [
    ["midfreq", 100, 0], ["midfreq", 1000, 0.5], ["midfreq", 10000, 1],
    ["hpffreq", 100, 0.5], ["lpffreq", 2000, 0], ["lpffreq", 20000, 1],
    ["ratio", 10, 0.5], ["spread", 10, 9 / 99],
    ["low", -18, 0], ["low", 0, 0.5], ["low", 9, 0.75], ["drive", 0.25, 0.25], ["curvy", 2.5, 0.5],
  ];
  for (const [id, v, n] of cases) {
    const p = param(id);
    close(p.toNorm(v), n);
    close(p.fromNorm(n), v, 1e-9 * Math.max(1, Math.abs(v)));
  }
  // Outside the range, and where a logarithm has no answer, the position stays in 0..1.
  for (const [id, v, n] of [["midfreq", 50, 0], ["midfreq", 0, 0], ["midfreq", -5, 0], ["midfreq", 20000, 1], ["low", 40, 1]]) {
    assert.equal(param(id).toNorm(v), n, `${id} ${v}`);
  }
});

test("setNorm sends the plain value on the framework's linear scale, so the processor gets exactly v", () => {
  for (const [id, n, v] of [["midfreq", 0.5, 1000], ["hpffreq", 0.5, 100], ["curvy", 0.5, 2.5], ["low", 1.4, 18]]) {
    param(id).setNorm(n);
    close(relayValue(id), v, 1e-9 * v);
    close(param(id).value(), v, 1e-9 * v);
  }
  param("midfreq").set(350);
  close(relayValue("midfreq"), 350, 1e-9);
});

test("parseValue reads typed values in the parameter's units", () => {
  const cases = [
    ["midfreq", "3.5k", 3500], ["midfreq", "3.5 kHz", 3500], ["midfreq", "3.5KHZ", 3500], ["midfreq", "250", 250],
    ["midfreq", "250 hz", 250], ["midfreq", "20000", 10000], ["midfreq", "20", 100], ["midfreq", "abc", null],
    ["drive", "40", 0.4], ["drive", "40%", 0.4], ["drive", " 40 % ", 0.4], ["drive", "150", 1],
    ["amount", "150", 150], ["amount", "150%", 150],
    ["low", "\u22122", -2], ["low", "\u22122 dB", -2], ["low", "1,5", 1.5], ["low", "+30", 18], ["low", "-.5", -0.5],
    ["low", "3.", null], ["low", "1,5,2", null], ["low", "--2", null], ["low", "2 2", null], ["low", "", null],
    ["low", "2 volts", null], ["low", "db", null],
    ["attack", "0.25s", 250], ["attack", "12 ms", 12], ["hold", "300ms", 0.3], ["hold", "1.5 s", 1.5],
  ];
  for (const [id, text, want] of cases) {
    const got = parseValue(param(id), text);
    if (want === null) assert.equal(got, null, `${id} "${text}"`);
    else close(got, want, 1e-12);
  }
});

test("formatValue shows each kind and unit", () => {
  const cases = [
    ["midfreq", 999.6, "1000 Hz"], ["midfreq", 1000, "1.00 kHz"], ["midfreq", 250.4, "250 Hz"],
    ["lpffreq", 12000, "12.0 kHz"], ["lpffreq", 9995, "9.99 kHz"],
    ["low", 0.04, "0.0 dB"], ["low", 0.06, "+0.1 dB"], ["low", -0.04, "0.0 dB"], ["low", -2, "-2.0 dB"],
    ["low", 0.05, "+0.1 dB"], ["low", 18, "+18.0 dB"],
    ["drive", 0.404, "40%"], ["amount", 150.4, "150%"], ["curvy", 2.46, "2.5"],
    ["hpf", true, "On"], ["hpf", false, "Off"], ["mode", 1, "Sat"], ["curve", 1, "Bold"],
  ];
  for (const [id, relay, text] of cases) {
    push(id, relay);
    assert.equal(formatValue(param(id)), text, `${id} ${relay}`);
    assert.equal(param(id).format(), text);
  }
});

test("choices and toggles: positions, sending and the one-entry choice", () => {
  const mode = param("mode");
  const cases = [[0.24, 0, 0], [0.26, 1, 0.5], [0.74, 1, 0.5], [0.76, 2, 1], [7, 2, 1], [-1, 0, 0]];
  for (const [n, index, relay] of cases) {
    mode.setNorm(n);
    assert.equal(mode.value(), index, `setNorm ${n}`);
    assert.equal(relayValue("mode"), relay);
  }
  push("curve", 1);
  assert.equal(param("curve").norm(), 1);
  assert.equal(param("single").norm(), 0);
  mode.set(1);
  assert.equal(relayValue("mode"), 0.5);
  const hpf = param("hpf");
  hpf.setNorm(0.5);
  assert.equal(relayValue("hpf"), true);
  assert.equal(hpf.norm(), 1);
  hpf.setNorm(0.49);
  assert.equal(relayValue("hpf"), false);
  hpf.set(1);
  assert.equal(relayValue("hpf"), true);
});

test("change listeners: called at once, after the page's own change, on the processor's, and removable", () => {
  const p = param("drive");
  let seen = 0;
  const remove = p.onChange(() => seen++);
  assert.equal(seen, 1);
  p.setNorm(0.3);
  assert.equal(seen, 2);
  push("drive", 0.7);
  assert.equal(seen, 3);
  remove();
  push("drive", 0.6);
  assert.equal(seen, 3);
});

test("loadUiState: the saved object, or {} for missing, empty, broken or non-object text", async () => {
  for (const [stored, want] of [[null, {}], ["", {}], ["{broken", {}], ["null", {}], ["[1]", {}], ["7", {}],
    ['{"size":1.25,"ab":{"side":"B"}}', { size: 1.25, ab: { side: "B" } }]]) {
    functions.getUiState = () => stored;
    assert.deepEqual(await loadUiState(), want, String(stored));
  }
  await saveUiState({ size: 1 });
  assert.deepEqual(calls.at(-1), ["setUiState", '{"size":1}']);
});

test("stage: the view frames the content box with an even margin and fills the window", async () => {
  globalThis.innerWidth = 864;
  globalThis.innerHeight = 683;
  const el = { style: {} };
  stage(el, 1536, 1132, { left: 45, right: 1494, top: 8 });
  const s = stageScale();
  close(s, Math.min(864 / 1551, 683 / 1226));
  close(s, 0.5571, 5e-5);
  assert.deepEqual(calls.at(-1), ["setStageSize", 1551, 1226]);
  assert.equal(el.style.width, "1536px");
  assert.equal(el.style.height, 1132 + 51 + "px");
  assert.equal(el.style.transformOrigin, "0 0");
  const [, x, y, k] = /^translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)$/.exec(el.style.transform).map(Number);
  close(k, s);
  // The content's left edge and top sit one margin (51 stage pixels) inside
  // the window; the view's far edges meet the window's.
  close(x + 45 * s, 51 * s);
  close(x + (1494 + 51) * s, 864, 1e-6);
  close(y + 8 * s, (683 - 1226 * s) / 2 + 51 * s);

  globalThis.innerWidth = 1551;
  globalThis.innerHeight = 1226;
  window.dispatchEvent(new Event("resize"));
  close(stageScale(), 1);
  await setStageHeight(1300);
  assert.deepEqual(calls.at(-1), ["setStageSize", 1551, 1300 + 51 + 43]);
  assert.equal(el.style.height, 1300 + 51 + "px");
  close(stageScale(), 1226 / 1394);
});

test("Ctrl or Cmd with Z undoes, with Shift redoes; other keys and text fields are left alone", () => {
  const key = (init, target) => {
    const e = Object.assign(new Event("keydown", { cancelable: true }), { metaKey: false, ctrlKey: false, shiftKey: false }, init);
    if (target) Object.defineProperty(e, "target", { value: target });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  };
  const cases = [
    [{ key: "z", ctrlKey: true }, "undo"], [{ key: "z", metaKey: true }, "undo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, "redo"], [{ key: "z", metaKey: true, shiftKey: true }, "redo"],
    [{ key: "z" }, null], [{ key: "y", ctrlKey: true }, null],
  ];
  for (const [init, want] of cases) {
    const n = calls.length;
    assert.equal(key(init), want !== null, JSON.stringify(init));
    assert.deepEqual(calls.slice(n), want ? [[want]] : []);
  }
  const field = Object.assign(new HTMLElement(), { tagName: "INPUT", isContentEditable: false });
  const n = calls.length;
  assert.equal(key({ key: "z", ctrlKey: true }, field), false);
  assert.equal(calls.length, n);
});

test("keys the page leaves alone go to the host once every handler has seen them, with their releases", async () => {
  const field = Object.assign(new HTMLElement(), { tagName: "INPUT", isContentEditable: false });
  /** An element that Space and Enter press (a button), or one they do not. */
  const element = (pressable) => Object.assign(new HTMLElement(), { tagName: "DIV", closest: () => (pressable ? {} : null) });
  const cases = [
    // [what happens, event, handled by the page (prevented), passed to the host as]
    ["a plain key", { key: " ", code: "Space" }, false, ["keydown", "Space", 0]],
    ["a shortcut", { key: "q", code: "KeyQ", ctrlKey: true }, false, ["keydown", "KeyQ", 2]],
    ["every modifier", { key: "Q", code: "KeyQ", shiftKey: true, ctrlKey: true, altKey: true, metaKey: true }, false, ["keydown", "KeyQ", 15]],
    ["an arrow on nothing", { key: "ArrowUp", code: "ArrowUp" }, false, ["keydown", "ArrowUp", 0]],
    ["an arrow a knob takes", { key: "ArrowUp", code: "ArrowUp" }, true, null],
    ["the undo key", { key: "z", code: "KeyZ", ctrlKey: true }, false, null],
    ["the redo key", { key: "Z", code: "KeyZ", ctrlKey: true, shiftKey: true }, false, null],
    ["typing in a field", { key: "a", code: "KeyA", target: field }, false, null],
    ["Space in a field", { key: " ", code: "Space", target: field }, false, null],
    ["Tab", { key: "Tab", code: "Tab" }, false, null],
    ["a modifier alone", { key: "Control", code: "ControlLeft", ctrlKey: true }, false, null],
    ["composing text", { key: "a", code: "KeyA", isComposing: true }, false, null],
    ["no key code", { key: "a", code: "" }, false, null],
    ["Space on a button", { key: " ", code: "Space", target: element(true) }, false, null],
    ["Enter on a button", { key: "Enter", code: "Enter", target: element(true) }, false, null],
    ["Space elsewhere", { key: " ", code: "Space", target: element(false) }, false, ["keydown", "Space", 0]],
    ["a letter on a button", { key: "l", code: "KeyL", target: element(true) }, false, ["keydown", "KeyL", 0]],
  ];
  const press = (type, init, handled) => {
    const { target, ...fields } = init;
    const e = Object.assign(new Event(type, { cancelable: true }),
      { shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, isComposing: false, repeat: false }, fields);
    if (target) Object.defineProperty(e, "target", { value: target });
    // The page's own handler, registered after the runtime's, as the controls' are.
    const take = (event) => event.preventDefault();
    if (handled) window.addEventListener(type, take);
    window.dispatchEvent(e);
    window.removeEventListener(type, take);
  };
  const passed = async () => {
    await settle();
    return calls.filter((c) => c[0] === "passKey");
  };
  for (const [what, init, handled, want] of cases) {
    const before = (await passed()).length;
    // The page's handler runs after the runtime has seen the key: what it takes stays.
    press("keydown", init, handled);
    assert.equal((await passed()).length - before, want ? 1 : 0, what);
    if (want) assert.deepEqual((await passed()).at(-1), ["passKey", ...want], what);
    press("keyup", { ...init, isComposing: false }, false);
    const after = (await passed()).slice(before);
    assert.deepEqual(after, want ? [["passKey", ...want], ["passKey", "keyup", want[1], want[2]]] : [], what);
  }
});

test("a focus lost just after a click into the page is asked back, once per click", () => {
  const asked = () => calls.filter((c) => c[0] === "keepFocus").length;
  const before = asked();
  window.dispatchEvent(new Event("blur"));
  assert.equal(asked(), before, "a blur with no click");
  window.dispatchEvent(new Event("pointerdown"));
  window.dispatchEvent(new Event("blur"));
  assert.equal(asked(), before + 1, "a blur just after a click");
  window.dispatchEvent(new Event("blur"));
  assert.equal(asked(), before + 1, "a second blur after the same click");
});

test("errors and unhandled rejections are logged as error lines", async () => {
  window.dispatchEvent(Object.assign(new Event("error"), { message: "boom", filename: "main.js", lineno: 12 }));
  window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: new Error("lost") }));
  const lines = calls.filter((c) => c[0] === "vemoLog").map((c) => c[1]);
  assert.ok(lines.includes("error: boom at main.js:12"), lines.join("\n"));
  assert.ok(lines.some((l) => l.startsWith("error: lost")), lines.join("\n"));
});
