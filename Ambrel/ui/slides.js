// @ts-check
// The drawer's slides: chrome balls in slots. A two-position slide serves a
// switch or a two-way choice; the Drive Mode slide steps a double ball
// through three detents.
import { param, toggle, choice, tip } from "./vemo/vemo.js";
import { printText } from "./labels.js";

/**
 * An absolutely placed box centred on (x, y).
 * @param {HTMLElement} parent
 * @param {string} tag
 * @param {string} cls
 * @param {number} x
 * @param {number} y
 * @param {number} w
 * @param {number} h
 * @returns {HTMLElement}
 */
function box(parent, tag, cls, x, y, w, h) {
  const el = document.createElement(tag);
  el.className = cls;
  Object.assign(el.style, { left: x - w / 2 + "px", top: y - h / 2 + "px", width: w + "px", height: h + "px" });
  parent.append(el);
  return el;
}

/**
 * @param {HTMLElement} parent
 * @param {string} src
 * @param {string} cls
 * @param {number} x
 * @param {number} y
 * @param {number} w
 * @param {number} h
 * @returns {HTMLImageElement}
 */
function art(parent, src, cls, x, y, w, h) {
  const img = /** @type {HTMLImageElement} */ (box(parent, "img", "art " + cls, x, y, w, h));
  img.src = src;
  img.alt = "";
  img.draggable = false;
  return img;
}

/**
 * Hit areas over printed legends that pick their choice directly.
 * @param {HTMLElement} parent
 * @param {string} id
 * @param {string} group accessible name of the set
 * @param {{ text: string, x: number }[]} legends
 * @param {number} y
 * @param {number} w
 * @param {number} h
 */
function legendPicks(parent, id, group, legends, y, w, h) {
  const set = document.createElement("div");
  set.setAttribute("role", "radiogroup");
  set.setAttribute("aria-label", group);
  parent.append(set);
  const hits = legends.map(({ text, x }) => {
    const hit = box(set, "div", "hit", x, y, w, h);
    hit.setAttribute("aria-label", text);
    return hit;
  });
  choice(hits, id, { draw: () => {} });
}

/**
 * A two-position slide: the ball rests left for off (index 0) and right for
 * on (index 1).
 * @param {HTMLElement} parent
 * @param {{ id: string, name: string, x: number, y: number, sw: number, help: string,
 *           legends?: { text: string, x: number }[], legendY?: number, legendFs?: number }} o
 */
export function twoWay(parent, { id, name, x, y, sw, help, legends = [], legendY = y, legendFs = 12.5 }) {
  const travel = sw / 2 - 14.5; // the ball's centre stops 14.5 px inside the slot's ends
  const ball = art(parent, "assets/ball.webp", "ball", x, y, 22, 22);
  const prints = legends.map(({ text, x: lx }) => printText(parent, { x: lx, y: legendY, fs: legendFs, text, cls: "legend" }));
  const hit = box(parent, "div", "hit", x, y, sw + 14, 34);
  hit.dataset.param = ball.dataset.param = id;
  /** @param {boolean} on */
  const draw = (on) => {
    ball.style.transform = `translateX(${on ? travel : -travel}px)`;
    prints.forEach((el, i) => el.classList.toggle("dim", on ? i === 0 : i === 1));
  };
  const p = param(id);
  if (p.kind === "toggle") {
    toggle(hit, id, { draw, label: name });
  } else {
    // A two-way choice reads as a switch: checked away from the first choice.
    hit.tabIndex = 0;
    hit.setAttribute("role", "switch");
    hit.setAttribute("aria-label", name);
    const flip = () => p.set(p.value() ? 0 : 1);
    hit.addEventListener("click", flip);
    hit.addEventListener("keydown", (e) => {
      if (e.key !== " " && e.key !== "Enter") return;
      e.preventDefault();
      flip();
    });
    p.onChange(() => {
      const on = p.value() !== 0;
      hit.setAttribute("aria-checked", String(on));
      draw(on);
    });
    legendPicks(parent, id, name, legends, legendY, 54, 26);
  }
  tip(hit, help);
}

/** Drive Mode's characters, left to right. */
const MODES = ["Tape", "Tube", "Sat"];

/**
 * The Drive Mode slide: three detents, stepped by click and keys, wrapping.
 * @param {HTMLElement} parent
 * @param {{ x: number, y: number, sw: number, legendY: number, legendFs: number, help: string }} o
 */
export function modeSlide(parent, { x, y, sw, legendY, legendFs, help }) {
  const step = sw / 2 - 4.5 - 20; // detent spacing: slot half less its lip and half the thumb
  const detents = MODES.map((_, i) => x + (i - 1) * step);
  const thumb = art(parent, "assets/thumb.webp", "thumb", x, y, 40, 22.6);
  const prints = MODES.map((text, i) => printText(parent, { x: detents[i], y: legendY, fs: legendFs, text, cls: "legend" }));
  const hit = box(parent, "div", "hit", x, y, sw + 14, 34);
  hit.dataset.param = thumb.dataset.param = "mode";
  hit.tabIndex = 0;
  hit.setAttribute("role", "slider");
  hit.setAttribute("aria-label", "Drive Mode");
  hit.setAttribute("aria-valuemin", "0");
  hit.setAttribute("aria-valuemax", String(MODES.length - 1));
  const p = param("mode");
  const n = MODES.length;
  /** @param {number} d */
  const go = (d) => p.set((((p.value() + d) % n) + n) % n);
  hit.addEventListener("click", () => go(1));
  hit.addEventListener("keydown", (e) => {
    const d = { " ": 1, Enter: 1, ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 }[e.key];
    if (!d) return;
    e.preventDefault();
    go(d);
  });
  p.onChange(() => {
    const i = Math.max(0, Math.min(n - 1, p.value()));
    thumb.style.transform = `translateX(${detents[i] - x}px)`;
    prints.forEach((el, k) => el.classList.toggle("dim", k !== i));
    hit.setAttribute("aria-valuenow", String(i));
    hit.setAttribute("aria-valuetext", MODES[i]);
  });
  tip(hit, help);
  legendPicks(parent, "mode", "Drive Mode", MODES.map((text, i) => ({ text, x: detents[i] })), legendY, 44, 22);
}
