// @ts-check
// The page runtime: the bridge to the processor behind a small set of exports.
// A fixed-size stage scaled as one unit to the window, one object per
// parameter with the page's own value mapping, ready-made control behaviours,
// typed values, a help bubble, the UI state and the levels event.
import { getNativeFunction, getSliderState, getToggleState, getComboBoxState } from "../juce/index.js";

/**
 * @param {number} v
 * @param {number} [lo]
 * @param {number} [hi]
 * @returns {number}
 */
export function clamp(v, lo = 0, hi = 1) {
  return Math.min(hi, Math.max(lo, v));
}

// ---------------------------------------------------------------------------
// Native functions

const functionNames = /** @type {const} */ ([
  "defaults", "undo", "redo", "getUiState", "setUiState", "setStageSize", "setWindowWidth",
  "vemoLog", "presets", "loadPreset", "savePreset", "deletePreset", "revealPresets", "applyValues", "passKey",
  "keepFocus",
]);

/** @type {Record<(typeof functionNames)[number], (...args: any[]) => Promise<any>>} */
export const native = /** @type {any} */ ({});
for (const name of functionNames) native[name] = /** @type {any} */ (getNativeFunction(name));

/**
 * Writes one line to the page's log.
 * @param {unknown} m
 * @returns {Promise<any>}
 */
export function log(m) {
  return native.vemoLog(String(m));
}

// ---------------------------------------------------------------------------
// Opening trace: with "trace" in the page's address (the plug-in adds it when
// VEMO_UI_TRACE is set) the page notes when each start-up stage ends, on the
// wall clock the plug-in's own trace uses, and writes the notes to the log
// once it is ready.

const tracing = /[?&]trace\b/.test(globalThis.location?.search ?? "");
/** @type {[string, number][]} */
const marks = [];

/** Notes that a start-up stage has ended (only while tracing). @param {string} name */
export function mark(name) {
  if (tracing) marks.push([name, performance.timeOrigin + performance.now()]);
}

let navigationWritten = false;

/**
 * Writes the stages noted since the last call to the log as
 * "trace page.NAME EPOCH_MS" lines, the first time with the document's own.
 */
export function writeMarks() {
  if (!tracing) return;
  /** @type {[string, number][]} */
  const timing = [];
  if (!navigationWritten) {
    navigationWritten = true;
    const nav = /** @type {PerformanceNavigationTiming | undefined} */ (performance.getEntriesByType("navigation")[0]);
    if (nav) timing.push(["response", nav.responseEnd], ["interactive", nav.domInteractive], ["contentLoaded", nav.domContentLoadedEventEnd]);
    for (const p of performance.getEntriesByType("paint")) timing.push([p.name, p.startTime]);
  }
  const all = [...timing.filter(([, t]) => t > 0).map(([n, t]) => /** @type {[string, number]} */ ([n, performance.timeOrigin + t])), ...marks.splice(0)];
  for (const [name, t] of all) log(`trace page.${name} ${t.toFixed(1)}`);
}

mark("runtime");

/** @type {Record<string, number>} */
let defaults = {};

/** Resolves once the processor's defaults (id to normalised value) are stored. */
export const ready = native.defaults().then((answer) => {
  mark("defaults");
  defaults = answer && typeof answer === "object" && !Array.isArray(answer) ? answer : {};
});

// ---------------------------------------------------------------------------
// Stage: one element in stage pixels, scaled as a whole to the window

/** Frame margin around the content box, as a share of the content width. */
export const FRAME_MARGIN = 0.035;

/** @type {HTMLElement | null} */
let stageEl = null;
let stageW = 1536;
let stageH = 1024;
let scale = 1;
/** @type {{ left: number, right: number, top: number } | null} */
let contentBox = null;
let pad = 0;
let fitsOnResize = false;

/** @returns {number} the current stage-to-window factor */
export function stageScale() {
  return scale;
}

/**
 * The stage rectangle shown in the window, in stage pixels; its ratio is the
 * window's.
 * @returns {{ x: number, y: number, w: number, h: number }}
 */
export function view() {
  if (!contentBox) return { x: 0, y: 0, w: stageW, h: stageH };
  const x = contentBox.left - pad;
  const y = contentBox.top - pad;
  return { x, y, w: contentBox.right - contentBox.left + 2 * pad, h: stageH + pad - y };
}

function fit() {
  if (!stageEl) return;
  const v = view();
  const iw = window.innerWidth;
  const ih = window.innerHeight;
  scale = Math.min(iw / v.w, ih / v.h);
  const x = (iw - v.w * scale) / 2 - v.x * scale;
  const y = (ih - v.h * scale) / 2 - v.y * scale;
  stageEl.style.width = stageW + "px";
  stageEl.style.height = stageH + pad + "px";
  stageEl.style.transformOrigin = "0 0";
  stageEl.style.transform = `translate(${x}px, ${y}px) scale(${scale})`;
}

/**
 * Makes el the stage of w × h stage pixels and fits it to the window. With a
 * content box, the window frames that box with an even margin and the editor
 * is told the view's size (it keeps the window at that ratio).
 * @param {HTMLElement} el
 * @param {number} w
 * @param {number} h
 * @param {{ left: number, right: number, top: number }} [box]
 * @returns {void}
 */
export function stage(el, w, h, box) {
  stageEl = el;
  stageW = w;
  stageH = h;
  contentBox = box ?? null;
  pad = contentBox ? Math.round(FRAME_MARGIN * (contentBox.right - contentBox.left)) : 0;
  if (!fitsOnResize) {
    window.addEventListener("resize", fit);
    fitsOnResize = true;
  }
  fit();
  if (contentBox) {
    const v = view();
    native.setStageSize(v.w, v.h);
  }
}

/**
 * Changes the stage height (a drawer opening) and tells the editor the new view.
 * @param {number} h
 * @returns {Promise<any>}
 */
export function setStageHeight(h) {
  stageH = h;
  fit();
  const v = view();
  return native.setStageSize(v.w, v.h);
}

// ---------------------------------------------------------------------------
// Parameters

const init = () => window.__JUCE__.initialisationData;

/**
 * Whether the development parameter mirror asks for a logarithmic taper. The
 * mirror only exists in the browser; inside the plug-in only "Hz" counts.
 * @param {string} id
 */
function mirrorMarksLog(id) {
  return globalThis.VEMO_PARAMS?.sliders?.[id]?.log === true;
}

/**
 * One parameter as the page sees it: its framework state, the page's value
 * mapping (a logarithmic taper for frequencies, which the framework does not
 * report), gestures and change listeners.
 */
export class Param {
  /**
   * @param {string} id
   * @param {"slider" | "toggle" | "choice"} kind
   */
  constructor(id, kind) {
    this.id = id;
    this.kind = kind;
    /** @type {any} the framework state */
    this.state =
      kind === "toggle" ? getToggleState(id) : kind === "choice" ? getComboBoxState(id) : getSliderState(id);
    /** @type {Set<() => void>} */
    this.listeners = new Set();
    const notify = () => this.notify();
    this.state.valueChangedEvent.addListener(notify);
    this.state.propertiesChangedEvent.addListener(notify);
  }

  /** @returns {any} the framework state's properties */
  get props() {
    return this.state.properties;
  }

  /** True once the processor has answered with the parameter's properties. */
  get known() {
    const name = this.props.name;
    return name !== "" && name !== undefined;
  }

  notify() {
    for (const fn of [...this.listeners]) fn();
  }

  get logTaper() {
    return this.props.start > 0 && (this.props.label === "Hz" || mirrorMarksLog(this.id));
  }

  /**
   * Plain value to position 0..1 on the page's taper.
   * @param {number} v
   * @returns {number}
   */
  toNorm(v) {
    const { start: s, end: e, skew } = this.props;
    if (e === s) return 0;
    if (this.logTaper) return v > 0 ? clamp(Math.log(v / s) / Math.log(e / s)) : 0;
    return clamp(Math.pow(clamp((v - s) / (e - s)), skew));
  }

  /**
   * Position 0..1 on the page's taper to plain value.
   * @param {number} n
   * @returns {number}
   */
  fromNorm(n) {
    const { start: s, end: e, skew } = this.props;
    if (this.logTaper) return s * Math.pow(e / s, n);
    return s + (e - s) * Math.pow(n, 1 / skew);
  }

  /** @returns {any} the plain value (slider), the on state (toggle) or the choice index (choice) */
  value() {
    if (this.kind === "toggle") return !!this.state.getValue();
    if (this.kind === "choice") return this.props.choices.length > 0 ? this.state.getChoiceIndex() : 0;
    return this.state.getScaledValue();
  }

  /** @returns {number} position 0..1 */
  norm() {
    if (this.kind === "toggle") return this.value() ? 1 : 0;
    if (this.kind === "choice") return Number(this.value()) / Math.max(1, this.props.choices.length - 1);
    return this.toNorm(Number(this.value()));
  }

  /** @param {number} n position 0..1 */
  setNorm(n) {
    n = clamp(n);
    if (this.kind === "toggle") this.state.setValue(n >= 0.5);
    else if (this.kind === "choice") this.state.setChoiceIndex(Math.round(n * Math.max(1, this.props.choices.length - 1)));
    else {
      // The framework's own normalisation is linear with skew: sending the
      // plain value on it makes the processor receive exactly v.
      const { start: s, end: e, skew } = this.props;
      const v = this.fromNorm(n);
      this.state.setNormalisedValue(e === s ? 0 : Math.pow(clamp((v - s) / (e - s)), skew));
    }
    // The relay does not echo the page's own changes.
    this.notify();
  }

  /** @param {number | boolean} v plain value, on state or choice index */
  set(v) {
    if (this.kind === "slider") return this.setNorm(this.toNorm(Number(v)));
    if (this.kind === "toggle") this.state.setValue(!!v);
    else this.state.setChoiceIndex(clamp(Math.round(Number(v)), 0, Math.max(0, this.props.choices.length - 1)));
    this.notify();
  }

  /** Start of a gesture: one undo step until end(). */
  begin() {
    if (this.kind === "slider") this.state.sliderDragStarted();
  }

  end() {
    if (this.kind === "slider") this.state.sliderDragEnded();
  }

  /** @returns {number} the processor's default as a position 0..1 */
  defaultNorm() {
    const d = defaults[this.id];
    return typeof d === "number" ? d : 0;
  }

  /**
   * Calls fn now and on every change; returns its removal.
   * @param {() => void} fn
   * @returns {() => void}
   */
  onChange(fn) {
    this.listeners.add(fn);
    fn();
    return () => this.listeners.delete(fn);
  }

  /** @returns {string} */
  format() {
    return formatValue(this);
  }
}

/** @type {Map<string, Param>} */
const params = new Map();

/**
 * The parameter object for id, made on first use and kept for the page's life.
 * @param {string} id
 * @returns {Param}
 */
export function param(id) {
  let p = params.get(id);
  if (!p) {
    const data = init();
    const kind = data.__juce__toggles?.includes(id) ? "toggle" : data.__juce__comboBoxes?.includes(id) ? "choice" : "slider";
    p = new Param(id, kind);
    params.set(id, p);
  }
  return p;
}

// ---------------------------------------------------------------------------
// Value texts

/**
 * One decimal, without the minus of a value that rounds to zero.
 * @param {number} v
 */
function oneDecimal(v) {
  const text = v.toFixed(1);
  return Number(text) === 0 ? "0.0" : text;
}

/**
 * The display text of a parameter's value.
 * @param {Param} p
 * @returns {string}
 */
export function formatValue(p) {
  if (p.kind === "toggle") return p.value() ? "On" : "Off";
  if (p.kind === "choice") return p.props.choices[Number(p.value())] ?? "";
  const v = Number(p.value());
  const label = p.props.label;
  if (label === "%") return (p.props.end <= 1 ? Math.round(v * 100) : Math.round(v)) + "%";
  if (label === "Hz") {
    if (v >= 1000) return (v / 1000).toFixed(v >= 10000 ? 1 : 2) + " kHz";
    return Math.round(v) + " Hz";
  }
  if (label === "dB") {
    // The sign follows the shown digits, so "+" never stands before 0.0.
    const text = oneDecimal(v);
    return (Number(text) > 0 ? "+" : "") + text + " dB";
  }
  return oneDecimal(v);
}

const typed = /^([+-]?(?:\d+(?:\.\d+)?|\.\d+))\s*(khz|k|hz|db|%|ms|s|x|×|ct|cents)?$/;

/**
 * A typed value in the parameter's units ("3.5k", "−2 dB", "40%"), clamped to
 * the slider's range; null when the text is not a number with a known unit.
 * @param {Param} p
 * @param {string} text
 * @returns {number | null}
 */
export function parseValue(p, text) {
  const t = String(text).trim().toLowerCase().replace(/\u2212/g, "-").replace(",", ".");
  const m = typed.exec(t);
  if (!m) return null;
  let v = Number(m[1]);
  const unit = m[2];
  const label = p.props.label;
  if (unit === "k" || unit === "khz") v *= 1000;
  else if (unit === "s" && label === "ms") v *= 1000;
  else if (unit === "ms" && label === "s") v /= 1000;
  if (label === "%" && p.props.end <= 1) v /= 100;
  if (p.kind === "slider") v = clamp(v, Math.min(p.props.start, p.props.end), Math.max(p.props.start, p.props.end));
  return v;
}

// ---------------------------------------------------------------------------
// Control behaviours

/** Stage pixels of drag that cover a knob's whole range (five times more with Shift). */
const DRAG_RANGE = 320;
const FINE_DRAG_RANGE = 1600;
/** Position change per wheel notch (fine with Shift). */
const WHEEL_STEP = 0.012;
const FINE_WHEEL_STEP = 0.002;
/** A wheel burst ends (one undo step) this long after its last notch. */
const WHEEL_BURST_MS = 350;
/** Position change per arrow key (fine with Shift). */
const KEY_STEP = 0.02;
const FINE_KEY_STEP = 0.002;

/**
 * Knob behaviour: drag, wheel, arrow keys and double-click to default, each
 * gesture one undo step; draw(n) on every change once the parameter is known.
 * @param {HTMLElement} el
 * @param {string} id
 * @param {{ draw?: (n: number) => void, onActive?: (on: boolean) => void, text?: (p: Param) => string }} [options]
 * @returns {Param}
 */
export function knob(el, id, { draw, onActive, text } = {}) {
  const p = param(id);
  el.tabIndex = 0;
  el.setAttribute("role", "slider");
  el.setAttribute("aria-valuemin", "0");
  el.setAttribute("aria-valuemax", "100");
  p.onChange(() => {
    if (!p.known) return;
    const n = p.norm();
    draw?.(n);
    el.setAttribute("aria-label", p.props.name);
    el.setAttribute("aria-valuenow", String(Math.round(n * 100)));
    el.setAttribute("aria-valuetext", text ? text(p) : p.format());
  });

  /** @param {boolean} on */
  const active = (on) => {
    el.classList.toggle("active", on);
    onActive?.(on);
  };

  // The anchor (pointer position and knob position the move is measured
  // from) and the last move's pointer position and knob position.
  /** @type {{ pointer: number, x: number, y: number, n: number, shift: boolean, lastX: number, lastY: number, lastN: number } | null} */
  let drag = null;
  el.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || drag) return;
    el.setPointerCapture(e.pointerId);
    const n = p.norm();
    drag = { pointer: e.pointerId, x: e.clientX, y: e.clientY, n, shift: e.shiftKey, lastX: e.clientX, lastY: e.clientY, lastN: n };
    p.begin();
    active(true);
  });
  el.addEventListener("pointermove", (e) => {
    if (!drag || e.pointerId !== drag.pointer) return;
    if (e.shiftKey !== drag.shift) {
      // Fine mode switched mid-drag: go on from the last move instead of jumping.
      drag = { ...drag, x: drag.lastX, y: drag.lastY, n: drag.lastN, shift: e.shiftKey };
    }
    const d = (e.clientX - drag.x - (e.clientY - drag.y)) / scale;
    let n = drag.n + d / (e.shiftKey ? FINE_DRAG_RANGE : DRAG_RANGE);
    if (n < 0 || n > 1) {
      // Past an end: anchor here, so turning back responds at once.
      n = clamp(n);
      drag = { ...drag, x: e.clientX, y: e.clientY, n };
    }
    drag = { ...drag, lastX: e.clientX, lastY: e.clientY, lastN: n };
    p.setNorm(n);
  });
  /** @param {PointerEvent} e */
  const release = (e) => {
    if (!drag || e.pointerId !== drag.pointer) return;
    drag = null;
    p.end();
    active(false);
  };
  el.addEventListener("pointerup", release);
  el.addEventListener("pointercancel", release);
  el.addEventListener("lostpointercapture", release);

  el.addEventListener("dblclick", () => {
    p.begin();
    p.setNorm(p.defaultNorm());
    p.end();
  });

  /** @type {ReturnType<typeof setTimeout> | null} */
  let burst = null;
  el.addEventListener(
    "wheel",
    (e) => {
      e.preventDefault();
      // Shift turns the wheel sideways in some engines; it is still the fine wheel.
      const delta = e.deltaY || (e.shiftKey ? e.deltaX : 0);
      if (!delta) return;
      if (burst === null) {
        p.begin();
        active(true);
      } else clearTimeout(burst);
      p.setNorm(p.norm() - Math.sign(delta) * (e.shiftKey ? FINE_WHEEL_STEP : WHEEL_STEP));
      burst = setTimeout(() => {
        burst = null;
        p.end();
        active(false);
      }, WHEEL_BURST_MS);
    },
    { passive: false },
  );

  el.addEventListener("keydown", (e) => {
    const step = e.shiftKey ? FINE_KEY_STEP : KEY_STEP;
    const sign = e.key === "ArrowUp" || e.key === "ArrowRight" ? 1 : e.key === "ArrowDown" || e.key === "ArrowLeft" ? -1 : 0;
    if (!sign) return;
    e.preventDefault();
    p.begin();
    p.setNorm(p.norm() + sign * step);
    p.end();
  });

  el.addEventListener("pointerenter", () => el.classList.add("hover"));
  el.addEventListener("pointerleave", () => el.classList.remove("hover"));
  return p;
}

/**
 * Click, Space or Enter, ignoring held-key repeats.
 * @param {HTMLElement} el
 * @param {() => void} fn
 */
function onPress(el, fn) {
  el.addEventListener("click", fn);
  el.addEventListener("keydown", (e) => {
    if (e.key !== " " && e.key !== "Enter") return;
    e.preventDefault();
    if (!e.repeat) fn();
  });
}

/**
 * Switch behaviour: click, Space or Enter flips the value. invert shows a
 * power switch driving a bypass parameter (on = not bypassed).
 * @param {HTMLElement} el
 * @param {string} id
 * @param {{ draw?: (on: boolean) => void, label?: string, invert?: boolean }} [options]
 * @returns {Param}
 */
export function toggle(el, id, { draw, label, invert = false } = {}) {
  const p = param(id);
  el.tabIndex = 0;
  el.setAttribute("role", "switch");
  p.onChange(() => {
    if (!p.known && p.kind !== "toggle") return;
    const on = p.norm() >= 0.5;
    draw?.(on);
    el.setAttribute("aria-checked", String(invert ? !on : on));
    const name = label ?? p.props.name;
    if (name) el.setAttribute("aria-label", name);
  });
  onPress(el, () => p.setNorm(p.norm() >= 0.5 ? 0 : 1));
  return p;
}

/**
 * Radio group behaviour: element i selects choice i.
 * @param {HTMLElement[]} els
 * @param {string} id
 * @param {{ draw?: (index: number) => void }} [options]
 * @returns {Param}
 */
export function choice(els, id, { draw } = {}) {
  const p = param(id);
  els.forEach((el, i) => {
    el.tabIndex = 0;
    el.setAttribute("role", "radio");
    onPress(el, () => p.set(i));
  });
  p.onChange(() => {
    const index = Number(p.value());
    els.forEach((el, i) => el.setAttribute("aria-checked", String(i === index)));
    draw?.(index);
  });
  return p;
}

// ---------------------------------------------------------------------------
// Events, UI state

/**
 * Calls fn with the payload of every levels event (30 a second).
 * @param {(payload: any) => void} fn
 * @returns {void}
 */
export function levels(fn) {
  window.__JUCE__.backend.addEventListener("levels", fn);
}

/**
 * Calls fn each time a new window shows the page again: the plug-in keeps the
 * page loaded between openings of its window.
 * @param {() => void} fn
 */
export function onShownAgain(fn) {
  window.__JUCE__.backend.addEventListener("shown", fn);
}

/**
 * The page's saved settings; {} when none were saved or the text is broken.
 * @returns {Promise<Record<string, any>>}
 */
export async function loadUiState() {
  const text = await native.getUiState();
  if (typeof text !== "string" || text === "") return {};
  try {
    const o = JSON.parse(text);
    // Callers read fields: anything but an object counts as no settings.
    return o && typeof o === "object" && !Array.isArray(o) ? o : {};
  } catch {
    return {};
  }
}

/**
 * Stores the page's settings with the plug-in state.
 * @param {Record<string, any>} o
 * @returns {Promise<any>}
 */
export function saveUiState(o) {
  return native.setUiState(JSON.stringify(o));
}

// ---------------------------------------------------------------------------
// Help bubble

/** Above this distance from the stage top (stage pixels), "auto" bubbles hang above. */
const TIP_ROOM = 160;
/** Gap between the bubble's anchor and its element, in stage pixels. */
const TIP_GAP = 10;

// Prepended to the head, so the page's own style sheet can override it.
const tipStyle = `
.vemo-tip {
  position: absolute; left: 0; top: 0; z-index: 30; pointer-events: none;
  transform: translate(-50%, -100%); width: max-content; max-width: 380px; box-sizing: border-box;
  padding: 8px 14px 9px; border-radius: 10px; border: 1px solid rgba(212, 175, 95, 0.75);
  background: #0d2a1d; color: ivory; font-weight: 500; font-size: 17px; line-height: 1.3;
  box-shadow: 0 6px 18px rgba(0, 0, 0, 0.35); opacity: 0; transition: opacity 140ms, visibility 140ms;
  white-space: pre-wrap; /* help texts space their parts with two spaces */
  visibility: hidden; /* out of the accessibility tree while faded out (it may be empty) */
}
.vemo-tip.below { transform: translate(-50%, 0); }
.vemo-tip.show { opacity: 1; visibility: visible; }
`;

/** @type {HTMLElement | null} */
let bubble = null;

function tipBubble() {
  if (!bubble) {
    const style = document.createElement("style");
    style.textContent = tipStyle;
    document.head.prepend(style);
    bubble = document.createElement("div");
    bubble.className = "vemo-tip";
    bubble.setAttribute("role", "tooltip");
    (stageEl ?? document.body).appendChild(bubble);
  }
  return bubble;
}

/**
 * A help bubble for el after the pointer rests on it for delay ms.
 * @param {HTMLElement} el
 * @param {string | (() => string)} text the text, or a function giving it when the bubble opens
 * @param {{ delay?: number, side?: "auto" | "above" | "below" }} [options]
 * @returns {void}
 */
export function tip(el, text, { delay = 700, side = "auto" } = {}) {
  const b = tipBubble();
  /** @type {ReturnType<typeof setTimeout> | null} */
  let timer = null;
  const hide = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    b.classList.remove("show");
  };
  const show = () => {
    timer = null;
    const t = typeof text === "function" ? text() : text;
    if (!t) return;
    b.textContent = t;
    // The bubble lives in the stage (or the body): place it in that box's pixels.
    const host = b.parentElement ?? document.body;
    const inStage = host === stageEl;
    const k = inStage ? scale : 1;
    const r = el.getBoundingClientRect();
    const o = inStage ? host.getBoundingClientRect() : { left: -window.scrollX, top: -window.scrollY };
    const top = (r.top - o.top) / k;
    const bottom = (r.bottom - o.top) / k;
    const below = side === "below" || (side === "auto" && top < TIP_ROOM);
    b.style.left = (r.left + r.width / 2 - o.left) / k + "px";
    b.style.top = (below ? bottom + TIP_GAP : top - TIP_GAP) + "px";
    b.classList.toggle("below", below);
    b.classList.add("show");
  };
  el.addEventListener("pointerenter", (e) => {
    if (e.buttons !== 0) return;
    hide();
    timer = setTimeout(show, delay);
  });
  el.addEventListener("pointerleave", hide);
  el.addEventListener("pointerdown", hide);
  el.addEventListener("wheel", hide, { passive: true });
}

// ---------------------------------------------------------------------------
// Window-wide: undo keys, error log

/** @param {EventTarget | null} t */
const isTextField = (t) =>
  t instanceof HTMLElement && (t.isContentEditable || t.tagName === "INPUT" || t.tagName === "TEXTAREA");

window.addEventListener("keydown", (e) => {
  if (!(e.metaKey || e.ctrlKey) || (e.key ?? "").toLowerCase() !== "z") return;
  // A text field keeps its own undo of the typing.
  if (isTextField(e.target)) return;
  e.preventDefault();
  if (e.shiftKey) native.redo();
  else native.undo();
});

// ---------------------------------------------------------------------------
// Window-wide: keys the page leaves alone belong to the host

// In the plug-in the page holds the keyboard focus while it is used, so the
// host hears no key at all unless the page hands on the ones it does not use
// (the host's transport and shortcuts).

/** Keys that only modify others; their state goes with the keys they modify. */
const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "Fn", "FnLock",
  "CapsLock", "NumLock", "ScrollLock"]);
/** What Space and Enter press by themselves. */
const PRESSABLE = "button, a[href], summary, select, [role=button], [role=option], [role=menuitem], [role=link]";

/**
 * Whether the page left a key press alone, once every handler has seen it:
 * nothing took it (its default was not prevented), it is a key of its own,
 * not typed into a field, not Tab (the focus moves) and not Space or Enter on
 * something they press.
 * @param {KeyboardEvent} e
 * @returns {boolean}
 */
export function leftForHost(e) {
  if (e.defaultPrevented || e.isComposing || !e.code || MODIFIER_KEYS.has(e.key) || e.key === "Tab") return false;
  const t = e.target;
  if (isTextField(t)) return false;
  const pressable = t instanceof HTMLElement && typeof t.closest === "function" && t.closest(PRESSABLE) !== null;
  return !((e.key === " " || e.key === "Enter") && pressable);
}

/**
 * The modifier bits the editor reads: Shift 1, Ctrl 2, Alt 4, Meta 8.
 * @param {KeyboardEvent} e
 * @returns {number}
 */
export function modifierBits(e) {
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
}

/** Keys whose press went to the host, so that their release follows it there. */
const passedDown = new Set();

/** @param {KeyboardEvent} e */
function passOn(e) {
  if (e.type === "keydown") {
    if (!leftForHost(e)) return;
    passedDown.add(e.code);
  } else if (!passedDown.delete(e.code)) return;
  native.passKey(e.type, e.code, modifierBits(e));
}

// Seen first, judged once the event has been everywhere (handlers registered
// later and on the focused element included).
for (const type of ["keydown", "keyup"]) {
  window.addEventListener(type, (e) => setTimeout(() => passOn(/** @type {KeyboardEvent} */ (e)), 0), true);
}

/** How soon after a click a lost focus counts as taken by that click. */
const CLICK_FOCUS_MS = 1000;
let pressedAt = -Infinity;
// Some window managers (openbox) focus the host's window on every click, also
// on one into the page, which then loses the focus it has just been given;
// the host's window may take it just before the click reaches the page or
// just after. The editor takes it back if the host's own window has it.
window.addEventListener("pointerdown", () => {
  pressedAt = performance.now();
  if (typeof document !== "undefined" && !document.hasFocus()) native.keepFocus();
}, true);
window.addEventListener("blur", () => {
  // A key held while the page loses the focus is released where it was pressed.
  passedDown.clear();
  if (performance.now() - pressedAt > CLICK_FOCUS_MS) return;
  pressedAt = -Infinity;
  native.keepFocus();
});

window.addEventListener("error", (e) => {
  log("error: " + e.message + " at " + e.filename + ":" + e.lineno);
});

window.addEventListener("unhandledrejection", (e) => {
  const r = e.reason;
  log("error: " + (r instanceof Error ? r.message : String(r)) + " (unhandled promise rejection)");
});
