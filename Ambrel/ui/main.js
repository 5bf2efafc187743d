// @ts-check
// Ambrel's control page: the unit's body with its crest, knobs, power lever
// and ADVANCED drawer, bound to the parameters through the page runtime.
// Loading this module runs the start-up; it exports nothing.
import { stage, ready, toggle, tip, loadUiState, log, mark, writeMarks, onShownAgain } from "./vemo/vemo.js";
import { buildTopbar } from "./topbar.js";
import { buildKnob } from "./knobs.js";
import { twoWay, modeSlide } from "./slides.js";
import { plaque } from "./plaque.js";
import { printText, refitAll } from "./labels.js";

const W = 1536; // stage width = body art width
const H = 1132; // stage height: bottom of the open drawer
const OFF = 122; // the body's top edge below the stage top (the rail's height)
const CX = 823; // crest axis, also the rail's centre
const BOX = { left: 45, right: 1494, top: 8 }; // unit and rail, framed by the stage
// The drawer art is drawn at SD; its axis DAX lands on the body's DCX and its
// top edge at body y DY.
const SD = 0.48;
const DCX = 800;
const DAX = 1009.5;
const DY = 785.5;
const DW = 2019;
const DH = 448;

/** @param {number} x drawer art x @returns {number} body x */
const dx = (x) => DCX + (x - DAX) * SD;
/** @param {number} y drawer art y @returns {number} body y */
const dy = (y) => DY + y * SD;

const TRAY_LABEL_Y = dy(131);
const TRAY_ROW_Y = dy(246);

/** @param {string} id @returns {HTMLElement} */
const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

// For the alignment overlay: where to look for the body art's mirror axes.
window.VEMO_ALIGN = { art: [{ selector: ".chassis", bands: [[120, 230], [610, 800]] }] };

const gain = {
  d: 118, kind: /** @type {const} */ ("large"), surface: /** @type {const} */ ("enamel"),
  ticks: { n: 13, r0: 68, r1: 74, long: 5, middle: true },
  ends: { texts: ["\u221218 dB", "+18 dB"], fs: 15, dy: 1.16, spread: 1.0 },
};
/** @param {string} text */
const gainLabel = (text) => ({ text, y: 272, fs: 26, w: 170, ls: 0.06, lw: 176, lh: 58 });
const bar = {
  d: 102, kind: /** @type {const} */ ("large"), surface: /** @type {const} */ ("ink"),
  ticks: { n: 11, r0: 71, r1: 76, long: 3, middle: false },
  ends: { texts: ["0%", "100%"], fs: 15, dy: 0.93, spread: 0.92, r: 76 },
};
/** @param {string} text */
const barLabel = (text) => ({ text, y: 624, fs: 23, w: 150, ls: 0.08, lw: 156, lh: 32 });
const filter = {
  d: 50, kind: /** @type {const} */ ("small"), surface: /** @type {const} */ ("tray"),
  ticks: { n: 11, r0: 30, r1: 34, long: 2.5, middle: false },
  label: { text: "Freq", y: TRAY_LABEL_Y, fs: 14.5, w: 64, ls: 0.06, lw: 90, lh: 22 },
};
const filterEnds = { fs: 11.5, dy: 1.52, spread: 1.04 };

/** @type {import("./knobs.js").KnobSpec[]} */
const BODY_KNOBS = [
  { ...gain, id: "low", cx: 521.5, cy: 385, label: gainLabel("Low\nGain"),
    help: "Low Gain: a broad shelf around 95 Hz. Up for warmth and weight, down to clear mud" },
  { ...gain, id: "mid", cx: 823, cy: 385, label: gainLabel("Mid\nGain"),
    help: "Mid Gain: a bell at the Mid Frequency. Up to bring a part forward, down to tuck it back" },
  { ...gain, id: "high", cx: 1124.5, cy: 385, label: gainLabel("High\nGain"),
    help: "High Gain: a broad shelf from about 3.9 kHz. Up for air and shine, down to tame harshness" },
  { id: "midfreq", cx: 823, cy: 539, d: 72, kind: "small", surface: "enamel",
    label: { text: "Mid Frequency", y: 477, fs: 19, w: 200, ls: 0.05, lw: 206, lh: 26 },
    ticks: { n: 11, r0: 43, r1: 48, long: 3, middle: false },
    ends: { texts: ["100 Hz", "10 kHz"], fs: 13.5, dy: 1.42, spread: 1.1 },
    help: "Mid Frequency: where the mid bell sits, from 100 Hz up to 10 kHz" },
  { ...bar, id: "drive", cx: 635.6, cy: 715.3, label: barLabel("Drive"),
    help: "Drive: how hard the colour stage is pushed. More drive, more harmonics; the level stays put" },
  { ...bar, id: "mix", cx: 946.8, cy: 715.2, label: barLabel("Mix"),
    help: "Mix: blend the coloured sound with the dry signal" },
];

/** @type {import("./knobs.js").KnobSpec[]} */
const TRAY_KNOBS = [
  { ...filter, id: "hpffreq", cx: dx(425), cy: TRAY_ROW_Y, ends: { ...filterEnds, texts: ["20 Hz", "500 Hz"] },
    help: "High-pass frequency: cuts everything below it (12 dB per octave) when HPF is on" },
  { ...filter, id: "lpffreq", cx: dx(819), cy: TRAY_ROW_Y, ends: { ...filterEnds, texts: ["2 kHz", "20 kHz"] },
    help: "Low-pass frequency: cuts everything above it (12 dB per octave) when LPF is on" },
];

/**
 * An image with no alt text that cannot be dragged, placed in stage pixels.
 * @param {HTMLElement} parent
 * @param {string} src
 * @param {string} cls
 * @param {{ x: number, y: number, w: number, h: number }} r top-left corner and size
 * @param {string} [alt]
 */
function image(parent, src, cls, { x, y, w, h }, alt = "") {
  const img = document.createElement("img");
  img.className = "art " + cls;
  img.src = src;
  img.alt = alt;
  img.draggable = false;
  Object.assign(img.style, { left: x + "px", top: y + "px", width: w + "px", height: h + "px" });
  parent.append(img);
  return img;
}

/**
 * The crest: maker logo, product name and subtitle between two rules.
 * @param {HTMLElement} parent
 * @param {{ w: number, h: number }} logo drawn size of the logo
 */
function crest(parent, logo) {
  image(parent, "assets/crest-logo.webp", "logo", { x: CX - logo.w / 2, y: 70.5 - logo.h / 2, w: logo.w, h: logo.h }, "Vemo Audio");
  printText(parent, { x: CX, y: 168, fs: 45, text: "Ambrel", cls: "label crest-name" });
  printText(parent, { x: CX, y: 205, fs: 15, text: "Colour EQ", cls: "crest-sub" });
}

/**
 * The power lever on the marble bar. It drives `bypass` with the reading
 * inverted: "on" is not bypassed. Bypassed, the lever drops and the unlit
 * glass covers the body art's lit window.
 * @param {HTMLElement} parent
 * @param {{ x: number, y: number, w: number, h: number }} glass the unlit window
 */
function power(parent, glass) {
  const x = 438.5;
  const group = document.createElement("div");
  group.className = "power";
  parent.append(group);
  image(group, "assets/on-off.webp", "glass", glass);
  image(group, "assets/lever.webp", "lever", { x: x - 21 / 2, y: 703.5 - 44.45 / 2, w: 21, h: 44.45 });
  printText(group, { x, y: 650, fs: 19, w: 60, ls: 0.06, text: "On", cls: "label ink" });
  const hit = document.createElement("div");
  hit.className = "hit";
  hit.dataset.param = "bypass";
  Object.assign(hit.style, { left: x - 35 + "px", top: 708 - 60 + "px", width: "70px", height: "120px" });
  group.append(hit);
  toggle(hit, "bypass", { draw: (on) => group.classList.toggle("bypassed", on), label: "Power", invert: true });
  tip(hit, "On: switches Ambrel on. Off passes the sound through untouched (the plugin's bypass)");
}

/**
 * The drawer's four fields: HPF and LPF with their frequency knobs, Curve and
 * Drive Mode.
 * @param {HTMLElement} parent
 * @param {Promise<unknown>[]} rotors
 */
function tray(parent, rotors) {
  const y = TRAY_ROW_Y;
  const sw = 111 * SD;
  /** @param {number} x @param {string} text @param {number} w */
  const field = (x, text, w) => printText(parent, { x, y: TRAY_LABEL_Y, fs: 14.5, w, ls: 0.08, text });
  const [hpfKnob, lpfKnob] = TRAY_KNOBS;
  field(dx(265.5), "HPF", 56);
  twoWay(parent, { id: "hpf", name: "High-Pass", x: dx(265.5), y, sw,
    help: "HPF: switches the high-pass filter in (ball to the right = on)" });
  rotors.push(buildKnob(parent, hpfKnob));
  field(dx(659.5), "LPF", 56);
  twoWay(parent, { id: "lpf", name: "Low-Pass", x: dx(659.5), y, sw,
    help: "LPF: switches the low-pass filter in (ball to the right = on)" });
  rotors.push(buildKnob(parent, lpfKnob));
  const cx = dx(1158.5);
  field(cx, "Curve", 90);
  twoWay(parent, { id: "curve", name: "Curve", x: cx, y, sw,
    legends: [{ text: "Gentle", x: cx - 54 }, { text: "Bold", x: cx + 47 }], legendY: y + 0.5,
    help: "Curve: Gentle gives broad, smooth bands. Bold tightens the mid bell and gives the shelves a resonant step" });
  const mx = dx(1631.5);
  field(mx, "Drive Mode", 120);
  modeSlide(parent, { x: mx, y, sw: 241 * SD, legendY: dy(190), legendFs: 12.5,
    help: "Drive Mode: Tape is soft and smooth, Tube adds warm even harmonics, Sat clips harder for bite. Click to step" });
}

/** Whether 700-weight Josefin Sans has loaded (the labels' face). */
function fontLoaded() {
  for (const f of document.fonts) {
    if (f.family.replace(/["']/g, "") === "Josefin Sans" && String(f.weight) === "700" && f.status === "loaded") return true;
  }
  return false;
}

async function start() {
  const stageEl = byId("stage");
  stage(stageEl, W, H, BOX);
  const root = document.documentElement.style;
  root.setProperty("--off", OFF + "px");
  root.setProperty("--drawer-hide", -DH * SD + "px");
  const trayImg = /** @type {HTMLElement} */ (document.querySelector("#drawer .tray"));
  Object.assign(trayImg.style, { left: dx(0) + "px", top: dy(0) + "px", width: DW * SD + "px", height: DH * SD + "px" });

  mark("main");
  const art = await (await fetch("assets/art.json")).json();
  mark("artJson");
  await ready;

  // Labels are fitted in the face they will be seen in.
  document.fonts.addEventListener("loadingdone", refitAll);
  const controls = byId("controls");
  /** @type {Promise<unknown>[]} */
  const rotors = [];
  crest(controls, art.logo);
  // Built left to right on the bar, so Tab walks the unit in reading order.
  const [low, mid, high, midfreq, drive, mix] = BODY_KNOBS;
  for (const k of [low, mid, high, midfreq]) rotors.push(buildKnob(controls, k));
  power(controls, art["on-off"]);
  for (const k of [drive, mix]) rotors.push(buildKnob(controls, k));
  tray(byId("tray-controls"), rotors);
  for (const r of rotors) r.catch((e) => log("lit knob failed: " + (e && e.message)));
  mark("built");

  const ui = await loadUiState();
  mark("uiState");
  const setDrawer = plaque(controls, { x: 1210, y: 706.5, ui });
  setDrawer(!!ui.drawer, false);

  const presets = await buildTopbar(byId("topbar"), { cx: CX, ui });
  mark("presets");

  // Faces load only when asked for; asking for all three makes "ready" wait for them.
  await Promise.all(["400", "600", "700"].map((w) => document.fonts.load(`${w} 20px "Josefin Sans"`).catch(() => [])));
  await document.fonts.ready;
  mark("fonts");
  refitAll();
  const images = Array.from(document.images);
  await Promise.all(images.map((img) => img.decode().catch(() => {})));
  mark("images");
  const lit = await Promise.allSettled(rotors);
  mark("lit");

  const { model } = presets;
  /** @param {string} how */
  const startLine = (how) => {
    log(`ready ${innerWidth}x${innerHeight} dpr=${devicePixelRatio}`
      + ` images=${images.filter((i) => i.naturalWidth > 0).length}/${images.length}`
      + ` lit=${lit.filter((r) => r.status === "fulfilled").length}/${lit.length}`
      + ` font=${fontLoaded()}`
      + ` presets=${model.factory.length}+${model.user.length}${how}`);
    mark("startLine");
    // The first frame with the unit shown.
    requestAnimationFrame(() => requestAnimationFrame(() => {
      mark("shown");
      writeMarks();
    }));
  };
  startLine("");
  document.body.classList.add("loaded");
  // A new window on the kept page: everything is live already.
  onShownAgain(() => startLine(" kept"));
}

start().catch((e) => {
  log("error: start-up failed: " + (e && e.message));
  document.body.classList.add("loaded");
});
