// @ts-check
// A knob assembly: printed tick scale and end legends, the lit rotor with its
// engraved pointer, the hit area with the runtime's knob behaviour, and the
// label that reads out the value and takes a typed one.
import { knob, param, formatValue, parseValue, tip } from "./vemo/vemo.js";
import { litRotor } from "./vemo/vemo-lit.js";
import { printText, setText } from "./labels.js";

const SVG = "http://www.w3.org/2000/svg";

/** Art per knob kind: the rotor is drawn larger than d by 1 / frac because the
 *  cut-out carries a rim of shadow, and cap is the cap's share of the radius. */
const KINDS = {
  large: { art: "assets/knob", frac: 0.9853, cap: 352 / 401 },
  small: { art: "assets/knobs", frac: 0.9786, cap: 229 / 275 },
};

/** Tick stroke widths (normal, end) on the enamel, the marble and the drawer. */
const STROKES = { enamel: [2.2, 2.8], ink: [2.4, 3], tray: [1.7, 2.2] };

/**
 * @typedef {object} KnobSpec
 * @property {string} id
 * @property {number} cx
 * @property {number} cy
 * @property {number} d diameter
 * @property {"large" | "small"} kind
 * @property {"enamel" | "ink" | "tray"} surface
 * @property {{ text: string, y: number, fs: number, w: number, ls: number, lw: number, lh: number }} label
 * @property {{ n: number, r0: number, r1: number, long: number, middle: boolean }} ticks
 * @property {{ texts: string[], fs: number, dy: number, spread: number, r?: number }} ends
 * @property {string} help
 */

/**
 * Live text of a knob's value: signed decibels with a true minus, whole
 * percent, otherwise the runtime's format.
 * @param {ReturnType<typeof param>} p
 * @returns {string}
 */
function liveText(p) {
  const v = p.value();
  if (p.props.label === "dB") {
    const sign = v > 0.05 ? "+" : v < -0.05 ? "\u2212" : "";
    return sign + Math.abs(v).toFixed(1) + " dB";
  }
  if (p.id === "drive" || p.id === "mix") return Math.round(v * 100) + "%";
  return formatValue(p);
}

/**
 * The tick scale: n ticks over 270 degrees, the ends (and the middle, when
 * asked) longer.
 * @param {HTMLElement} parent
 * @param {KnobSpec} k
 */
function tickScale(parent, { cx, cy, surface, ticks: { n, r0, r1, long, middle } }) {
  const [thin, thick] = STROKES[surface];
  const ext = r1 + long + thick;
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("class", surface === "ink" ? "ticks ink" : "ticks");
  svg.setAttribute("viewBox", `${-ext} ${-ext} ${2 * ext} ${2 * ext}`);
  Object.assign(svg.style, { left: cx - ext + "px", top: cy - ext + "px", width: 2 * ext + "px", height: 2 * ext + "px" });
  for (let i = 0; i < n; i++) {
    const end = i === 0 || i === n - 1;
    const mid = middle && n % 2 === 1 && i === (n - 1) / 2;
    const a = (-135 + (270 * i) / (n - 1)) * Math.PI / 180;
    const r = r1 + (end || mid ? long : 0);
    const line = document.createElementNS(SVG, "line");
    line.setAttribute("x1", (Math.sin(a) * r0).toFixed(3));
    line.setAttribute("y1", (-Math.cos(a) * r0).toFixed(3));
    line.setAttribute("x2", (Math.sin(a) * r).toFixed(3));
    line.setAttribute("y2", (-Math.cos(a) * r).toFixed(3));
    line.setAttribute("stroke-width", String(end ? thick : thin));
    svg.append(line);
  }
  parent.append(svg);
}

/**
 * The engraved pointer: a groove on the cap, turned by the knob's angle.
 * @param {HTMLElement} parent
 * @param {KnobSpec} k
 * @returns {SVGSVGElement} the layer to turn
 */
function pointer(parent, { id, cx, cy, d, kind }) {
  const R = d / 2;
  const { cap } = KINDS[kind];
  const lift = document.createElement("div");
  lift.className = "pointer";
  lift.dataset.param = id;
  Object.assign(lift.style, { left: cx - R + "px", top: cy - R + "px", width: d + "px", height: d + "px" });
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", `${-R} ${-R} ${d} ${d}`);
  svg.setAttribute("width", String(d));
  svg.setAttribute("height", String(d));
  const groove = document.createElementNS(SVG, "line");
  groove.setAttribute("x1", "0");
  groove.setAttribute("x2", "0");
  groove.setAttribute("y1", (-R * cap * 0.42).toFixed(3));
  groove.setAttribute("y2", (-R * cap * 0.93).toFixed(3));
  groove.setAttribute("stroke-width", String(Math.max(2.4, 0.06 * R)));
  svg.append(groove);
  lift.append(svg);
  parent.append(lift);
  return svg;
}

/**
 * Printed end legends at both ends of the scale.
 * @param {HTMLElement} parent
 * @param {KnobSpec} k
 */
function endLegends(parent, { cx, cy, d, surface, ends }) {
  const r = ends.r ?? d / 2;
  const cls = surface === "ink" ? "legend ink" : "legend";
  ends.texts.forEach((text, i) => {
    const x = cx + (i ? 1 : -1) * r * ends.spread;
    printText(parent, { x, y: cy + r * ends.dy, fs: ends.fs, text, cls });
  });
}

/**
 * Typed entry over the label: a double-click swaps the label for a field.
 * @param {HTMLElement} parent
 * @param {ReturnType<typeof param>} p
 * @param {HTMLElement} lab
 * @param {KnobSpec} k
 * @param {() => void} restore shows the label's proper text again
 */
function typedEntry(parent, p, lab, { cx, label: { y, lw, lh }, help }, restore) {
  const hit = document.createElement("div");
  hit.className = "label-hit";
  Object.assign(hit.style, { left: cx - lw / 2 + "px", top: y - lh / 2 + "px", width: lw + "px", height: lh + "px" });
  tip(hit, () => (help || p.props.name || p.id) + "  \u00b7  Double-click the name to type a value");
  hit.addEventListener("dblclick", () => {
    const field = document.createElement("input");
    const w = Math.max(lw, 100), h = Math.min(lh + 6, 40);
    field.className = "value-entry";
    field.type = "text";
    field.spellcheck = false;
    field.value = liveText(p);
    field.setAttribute("aria-label", (p.props.name || p.id) + " value");
    Object.assign(field.style, { left: cx - w / 2 + "px", top: y - h / 2 + "px", width: w + "px", height: h + "px" });
    let open = true;
    /** @param {boolean} commit */
    const close = (commit) => {
      if (!open) return;
      open = false;
      const v = commit ? parseValue(p, field.value) : null;
      field.remove();
      lab.classList.remove("editing");
      if (v !== null && Number.isFinite(v)) {
        p.begin();
        p.set(v);
        p.end();
      }
      restore();
    };
    // Keys typed here are the field's own: Cmd+Z edits the text, not the sound.
    field.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") close(true);
      else if (e.key === "Escape") close(false);
    });
    field.addEventListener("keyup", (e) => e.stopPropagation());
    field.addEventListener("blur", () => close(true));
    lab.classList.add("editing");
    parent.append(field);
    field.focus();
    field.select();
  });
  parent.append(hit);
}

/**
 * Builds one knob assembly into parent.
 * @param {HTMLElement} parent
 * @param {KnobSpec} k
 * @returns {Promise<unknown>} the lit rotor, settled once its art has loaded or failed
 */
export function buildKnob(parent, k) {
  const { id, cx, cy, d, kind, surface, label, help } = k;
  const { art, frac } = KINDS[kind];
  tickScale(parent, k);
  const rotor = litRotor(parent, art, { cx, cy, size: d / frac });
  const turn = pointer(parent, k);
  endLegends(parent, k);
  // The parts carry their parameter's id, so each can be found by it.
  const lab = printText(parent, {
    x: cx, y: label.y, fs: label.fs, w: label.w, ls: label.ls, text: label.text,
    cls: surface === "ink" ? "label ink" : "label",
  });
  lab.dataset.param = id;

  const hit = document.createElement("div");
  hit.className = "knob";
  hit.dataset.param = id;
  const hd = d + 14;
  Object.assign(hit.style, { left: cx - hd / 2 + "px", top: cy - hd / 2 + "px", width: hd + "px", height: hd + "px" });
  hit.setAttribute("aria-label", id);
  parent.append(hit);

  // The label reads out the value while the knob is pointed at, focused from
  // the keyboard or turning. A knob clicked and then worked with the keys
  // has focus that does not show as keyboard focus; its keys count as well.
  let hover = false, active = false, keyed = false, live = false, angle = 0;
  /** @type {{ set: (deg: number) => void } | null} */
  let lit = null;
  rotor.then((r) => {
    lit = r;
    r.el.dataset.param = id;
    r.set(angle);
  }, () => {});
  const p = param(id);
  const focused = () => hit.matches(":focus-visible");
  const show = () => {
    live = hover || active || keyed || focused();
    lab.classList.toggle("live", live);
    setText(lab, live ? liveText(p) : label.text);
  };
  hit.addEventListener("pointerenter", () => { hover = true; show(); });
  hit.addEventListener("pointerleave", () => { hover = false; show(); });
  hit.addEventListener("focus", show);
  hit.addEventListener("blur", () => { keyed = false; show(); });
  // Before the knob's own key handler, so the value it sets is read out.
  hit.addEventListener("keydown", (e) => {
    if (!e.key.startsWith("Arrow") || keyed) return;
    keyed = true;
    show();
  });

  knob(hit, id, {
    draw: (n) => {
      const a = -135 + 270 * n;
      angle = a;
      turn.style.transform = `rotate(${a}deg)`;
      if (lit) lit.set(a);
      if (live) setText(lab, liveText(p));
    },
    onActive: (on) => { active = on; show(); },
  });
  tip(hit, help, { side: "below" });
  typedEntry(parent, p, lab, k, show);
  return rotor;
}
