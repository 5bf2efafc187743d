// @ts-check
// Printed text on the unit. A label fits its text into a fixed width by
// giving up tracking first and size second, so a long live value never spills
// over the art; every printed text is then centred on the ink of its letters
// rather than on the font box, because capitals sit high in their box and
// would otherwise look dropped below their marks.
import { stageScale } from "./vemo/vemo.js";

/** @typedef {{ fs: number, w: number, ls: number }} Fit */

/** Every printed text, with its box when it is a fitted label. @type {Map<HTMLElement, Fit | null>} */
const printed = new Map();
/** @type {CanvasRenderingContext2D | null} */
let measure = null;
const INK_ZOOM = 10;

/**
 * The element's laid-out width in stage pixels.
 * @param {HTMLElement} el
 */
function width(el) {
  const s = stageScale();
  return s > 0 ? el.getBoundingClientRect().width / s : el.offsetWidth;
}

/**
 * Moves el so that the ink of its first line, not its font box, is centred
 * on its anchor. Engines without font-box metrics keep the box centring.
 * @param {HTMLElement} el
 */
function centreOnInk(el) {
  if (!measure) measure = document.createElement("canvas").getContext("2d");
  if (!measure) return;
  const cs = getComputedStyle(el);
  const first = (el.textContent || "").split("\n")[0];
  // Glyph bounds come back in whole pixels: measured ten times larger, the
  // offset keeps its tenths.
  measure.font = `${cs.fontWeight} ${parseFloat(cs.fontSize) * INK_ZOOM}px ${cs.fontFamily}`;
  const m = measure.measureText(cs.textTransform === "uppercase" ? first.toUpperCase() : first);
  if (typeof m.fontBoundingBoxAscent !== "number") return;
  const off = (m.fontBoundingBoxAscent - m.fontBoundingBoxDescent) / 2
    - (m.actualBoundingBoxAscent - m.actualBoundingBoxDescent) / 2;
  el.style.setProperty("--ink-dy", (off / INK_ZOOM).toFixed(2) + "px");
}

/**
 * Fits el's current text into its box (see printText) and centres it on its ink.
 * @param {HTMLElement} el
 */
function fit(el) {
  const box = printed.get(el);
  if (box) {
    const { fs, w, ls } = box;
    el.style.fontSize = fs + "px";
    // Tracking in whole hundredths of an em, so the steps stay exact.
    for (let k = Math.round(ls * 100); k >= 0; k--) {
      el.style.letterSpacing = el.style.paddingLeft = (k / 100) + "em";
      if (k === 0 || width(el) <= w) break;
    }
    let size = fs;
    for (let i = 0; i < 6; i++) {
      const actual = width(el);
      if (actual <= w) break;
      size *= w / actual;
      el.style.fontSize = size + "px";
    }
  }
  centreOnInk(el);
}

/**
 * Creates a printed text centred on (x, y) in parent. With a width w it is a
 * fitted label (font size fs, tracking ls em); without, a plain print.
 * @param {HTMLElement} parent
 * @param {{ x: number, y: number, fs: number, text: string, cls?: string, w?: number, ls?: number }} o
 * @returns {HTMLElement}
 */
export function printText(parent, { x, y, fs, text, cls = "label", w, ls = 0 }) {
  const el = document.createElement("div");
  el.className = cls;
  el.style.left = x + "px";
  el.style.top = y + "px";
  el.style.fontSize = fs + "px";
  // The alignment overlay anchors print on these rather than on its box.
  el.dataset.cx = String(x);
  el.dataset.cy = String(y);
  printed.set(el, w === undefined ? null : { fs, w, ls });
  parent.append(el);
  setText(el, text);
  return el;
}

/**
 * Keeps a print built elsewhere centred on its ink, now and after font loads.
 * @param {HTMLElement} el
 */
export function keepOnInk(el) {
  printed.set(el, null);
  centreOnInk(el);
}

/**
 * Sets a printed text and fits it again.
 * @param {HTMLElement} el
 * @param {string} text
 */
export function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
  fit(el);
}

/** Fits every printed text again (after a font has loaded). */
export function refitAll() {
  for (const el of printed.keys()) fit(el);
}
