// @ts-check
// Alignment and symmetry overlay, for checking the layout against the art.
// Loaded by vemo-dev.js when the page's address has the query word "align".
// It finds the stage's visible parts (images shrunk to their opaque pixels,
// printed labels and legends), the vertical mirror axes of the art, and lists
// what sits almost but not quite in line. Everything is in stage pixels.
// Keys: G shows or hides the overlay, R prints the report to the console.
// window.vemoAlign offers draw(), report(), data() and toggle().

const GRID = 16;
const GRID_STRONG = 64;
const ALPHA_OPAQUE = 40; // alpha above which an image pixel counts as drawn
const EXACT = 0.75; // offsets up to this are taken as aligned
const NEAR = 8; // offsets up to this in one direction are a near miss...
const APART = 4; // ...when the parts are apart by more than this in the other
const ON_AXIS = 12; // parts this close to an axis are meant to sit on it
const SAME_AXIS = 1; // axes this close to an earlier one are not checked again
const SIZE_MATCH = 0.2; // mirror partners and like parts differ in size by at most this
const PAIR_REACH = 40; // a mirror partner's combined x and y error stays below this
const LINE = 2; // parts sharing a column or row lie within this of each other
const RHYTHM_SPLIT = 1.6; // a gap this many times the smallest starts a new run
const RHYTHM_SPREAD = 1.5; // gaps of one run spread by more than this are uneven
const COLUMN_REACH = 30; // columns this close to mirroring are paired across an axis
const AXIS_SEARCH = 0.2; // the axis of a band is sought within ±this of the image centre
const AXIS_COLUMN_STEP = 3;
const AXIS_ROWS = 120;
const AXIS_EDGE = 2;
const REDRAW_DELAY = 300;
const START_POLL = 100;
const SVG = "http://www.w3.org/2000/svg";

// Never parts: hit areas, form fields, pointers, the help bubble, the body
// image and the tray; the page adds its own through VEMO_ALIGN.skip.
const SKIP = [
  ".hit", ".knob", ".label-hit", "button", "input", "select", "textarea", "[role=button]",
  ".value-entry", ".vemo-tip", ".pointer", ".chassis", ".tray", "#vemo-align",
];

/** @typedef {{ x: number, y: number, w: number, h: number }} Box */
/** @typedef {{ name: string, kind: string, el: Element, box: Box, x: number, y: number }} Part */
/** @typedef {{ x: number, source: string, checked: boolean, selector?: string, band?: number[], imageX?: number, score?: number }} Axis */

const round2 = (/** @type {number} */ v) => Math.round(v * 100) / 100;

const config = () => window.VEMO_ALIGN || {};

function stageElement() {
  return /** @type {HTMLElement} */ (document.getElementById("stage") || document.body);
}

/** The stage's placement in the window: its origin and scale.
 * @param {HTMLElement} stage */
function frame(stage) {
  const r = stage.getBoundingClientRect();
  const scale = stage.offsetWidth ? r.width / stage.offsetWidth : 1;
  return { left: r.left, top: r.top, scale: scale || 1 };
}

/** A client rectangle in stage pixels.
 * @param {DOMRect} r @param {{ left: number, top: number, scale: number }} f @returns {Box} */
function toStage(r, f) {
  return { x: (r.left - f.left) / f.scale, y: (r.top - f.top) / f.scale, w: r.width / f.scale, h: r.height / f.scale };
}

/** @param {Box} a @param {Box} b @returns {Box | null} */
function intersect(a, b) {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const r = Math.min(a.x + a.w, b.x + b.w);
  const bottom = Math.min(a.y + a.h, b.y + b.h);
  return r > x && bottom > y ? { x, y, w: r - x, h: bottom - y } : null;
}

// ---- pixels ----

/** @type {Map<string, { w: number, h: number, data: Uint8ClampedArray } | null>} */
const pixelCache = new Map();

/** Natural-size RGBA pixels of an image, or null while it cannot be read.
 * @param {HTMLImageElement} img */
function pixels(img) {
  const key = img.currentSrc || img.src;
  if (pixelCache.has(key)) return pixelCache.get(key) ?? null;
  if (!img.complete || !img.naturalWidth) return null;
  const w = img.naturalWidth;
  const h = img.naturalHeight;
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  let result = null;
  try {
    ctx?.drawImage(img, 0, 0);
    result = ctx ? { w, h, data: ctx.getImageData(0, 0, w, h).data } : null;
  } catch {
    // An image from another origin cannot be read: it keeps its whole box.
  }
  pixelCache.set(key, result);
  return result;
}

/** The box of a pixel buffer's opaque pixels as fractions of its size.
 * @param {{ w: number, h: number, data: Uint8ClampedArray }} p */
function opaqueFractions(p) {
  let x0 = p.w;
  let y0 = p.h;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < p.h; y++) {
    for (let x = 0; x < p.w; x++) {
      if (p.data[(y * p.w + x) * 4 + 3] > ALPHA_OPAQUE) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        y1 = y;
      }
    }
  }
  if (x1 < 0) return null;
  return { x0: x0 / p.w, y0: y0 / p.h, x1: (x1 + 1) / p.w, y1: (y1 + 1) / p.h };
}

/** @type {Map<string, { x0: number, y0: number, x1: number, y1: number } | null>} */
const opaqueCache = new Map();

/** An image's or canvas's box shrunk to its opaque pixels; null when it shows
 * nothing. A canvas that cannot be read keeps its whole box.
 * @param {Element} el @param {Box} box @returns {Box | null} */
function shrink(el, box) {
  let f;
  if (el instanceof HTMLImageElement) {
    const key = el.currentSrc || el.src;
    if (!opaqueCache.has(key)) {
      const p = pixels(el);
      if (!p) return box;
      opaqueCache.set(key, opaqueFractions(p));
    }
    f = opaqueCache.get(key);
  } else if (el instanceof HTMLCanvasElement) {
    if (!el.width || !el.height) return null;
    const copy = document.createElement("canvas");
    copy.width = el.width;
    copy.height = el.height;
    const ctx = copy.getContext("2d", { willReadFrequently: true });
    if (!ctx) return box;
    ctx.drawImage(el, 0, 0);
    f = opaqueFractions({ w: el.width, h: el.height, data: ctx.getImageData(0, 0, el.width, el.height).data });
    if (!f) return box;
  } else {
    return box;
  }
  if (!f) return null;
  return { x: box.x + f.x0 * box.w, y: box.y + f.y0 * box.h, w: (f.x1 - f.x0) * box.w, h: (f.y1 - f.y0) * box.h };
}

// ---- parts ----

/** Whether el shows on the stage: displayed, visible and not faded out.
 * The page fading in as a whole does not count.
 * @param {Element} el @param {Element} stage */
function shows(el, stage) {
  const s = getComputedStyle(el);
  if (s.visibility === "hidden" || s.display === "none") return false;
  let opacity = 1;
  for (let e = /** @type {Element | null} */ (el); e && e !== stage; e = e.parentElement) {
    const es = getComputedStyle(e);
    if (es.display === "none") return false;
    opacity *= Number(es.opacity);
  }
  return opacity > 0.05;
}

/** A box cut to what its ancestors' overflow clipping lets show.
 * @param {Element} el @param {Box} box @param {HTMLElement} stage
 * @param {{ left: number, top: number, scale: number }} f */
function clipByAncestors(el, box, stage, f) {
  /** @type {Box | null} */
  let b = box;
  for (let e = el.parentElement; e && b; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.overflowX !== "visible" || s.overflowY !== "visible") b = intersect(b, toStage(e.getBoundingClientRect(), f));
    if (e === stage) break;
  }
  return b;
}

/** The effective stacking level of an element among its siblings.
 * @param {Element} el */
function zOf(el) {
  const z = parseInt(getComputedStyle(el).zIndex, 10);
  return Number.isFinite(z) ? z : 0;
}

/** Whether a lies below b in the page's stacking, judged at the first
 * ancestor they share.
 * @param {Element} a @param {Element} b */
function below(a, b) {
  if (a.contains(b) || b.contains(a)) return false;
  /** @type {Element[]} */ const chain = [];
  for (let e = /** @type {Element | null} */ (a); e; e = e.parentElement) chain.push(e);
  let bb = b;
  while (bb.parentElement && !chain.includes(bb.parentElement)) bb = bb.parentElement;
  const common = bb.parentElement;
  const ab = chain[chain.indexOf(/** @type {Element} */ (common)) - 1];
  if (!ab || !common) return false;
  const za = zOf(ab);
  const zb = zOf(bb);
  if (za !== zb) return za < zb;
  return !!(ab.compareDocumentPosition(bb) & Node.DOCUMENT_POSITION_FOLLOWING);
}

/** Trims from a box the rows an opaque body image covers completely; null
 * when nothing shows (a drawer part hidden under the body).
 * @param {Box} box @param {HTMLImageElement} cover @param {Box} coverBox */
function uncovered(box, cover, coverBox) {
  const p = pixels(cover);
  if (!p || !intersect(box, coverBox)) return box;
  const SAMPLES = 8;
  const covered = (/** @type {number} */ y) => {
    for (let i = 0; i < SAMPLES; i++) {
      const x = box.x + (box.w * (i + 0.5)) / SAMPLES;
      const px = Math.floor(((x - coverBox.x) / coverBox.w) * p.w);
      const py = Math.floor(((y - coverBox.y) / coverBox.h) * p.h);
      if (px < 0 || py < 0 || px >= p.w || py >= p.h) return false;
      if (p.data[(py * p.w + px) * 4 + 3] <= ALPHA_OPAQUE) return false;
    }
    return true;
  };
  let top = box.y;
  let bottom = box.y + box.h;
  while (top < bottom && covered(top + 0.5)) top += 1;
  while (bottom > top && covered(bottom - 0.5)) bottom -= 1;
  if (bottom - top < 1) return null;
  return { x: box.x, y: top, w: box.w, h: Math.min(bottom, box.y + box.h) - top };
}

/** A readable name for a part: tag, id or classes, and its text or file.
 * @param {Element} el */
function nameOf(el) {
  let name = el.tagName.toLowerCase();
  if (el.id) name += "#" + el.id;
  else if (el.classList.length) name += "." + [...el.classList].join(".");
  const src = el.getAttribute("src") || "";
  if (el instanceof HTMLImageElement) name += src.startsWith("data:") ? "" : "[" + src.split("/").pop() + "]";
  else if (!(el instanceof HTMLCanvasElement)) name += ' "' + (el.textContent || "").trim().replace(/\s+/g, " ").slice(0, 24) + '"';
  return name;
}

/** The images configured as the art, with their selectors and bands. */
function artEntries() {
  /** @type {{ selector: string, bands: number[][] }[]} */
  const out = [];
  for (const a of config().art || []) {
    const selector = Array.isArray(a) ? a[0] : a?.selector;
    const bands = Array.isArray(a) ? a[1] : a?.bands;
    if (typeof selector === "string") out.push({ selector, bands: Array.isArray(bands) ? bands : [] });
  }
  return out;
}

/** Every visible image, label and legend of the stage.
 * @param {HTMLElement} stage @param {{ left: number, top: number, scale: number }} f */
function findParts(stage, f) {
  const skip = [...SKIP, ...(config().skip || []), ...artEntries().map((a) => a.selector)].join(",");
  const covers = artEntries()
    .flatMap((a) => [...stage.querySelectorAll(a.selector)])
    .filter((e) => e instanceof HTMLImageElement && shows(e, stage))
    .map((e) => ({ img: /** @type {HTMLImageElement} */ (e), box: toStage(e.getBoundingClientRect(), f) }));
  /** @type {Part[]} */
  const parts = [];
  for (const el of stage.querySelectorAll("*")) {
    const image = el instanceof HTMLImageElement || el instanceof HTMLCanvasElement;
    const text = !image && [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && (n.textContent || "").trim() !== "");
    if (!image && !text) continue;
    if (el.matches(skip) || el.closest("#vemo-align") || el instanceof SVGElement) continue;
    if (!shows(el, stage)) continue;
    /** @type {Box | null} */
    let box = toStage(el.getBoundingClientRect(), f);
    if (box.w <= 0 || box.h <= 0) continue;
    if (image) box = shrink(el, box);
    if (box) box = clipByAncestors(el, box, stage, f);
    for (const c of covers) if (box && below(el, c.img)) box = uncovered(box, c.img, c.box);
    if (!box) continue;
    const anchor = anchorOf(/** @type {HTMLElement} */ (el), f);
    parts.push({
      name: nameOf(el),
      kind: image ? "image" : "text",
      el,
      box,
      x: anchor?.x ?? box.x + box.w / 2,
      y: anchor?.y ?? box.y + box.h / 2,
    });
  }
  return parts;
}

/** The part's own centre from data-cx / data-cy, written in the same
 * coordinates as its left and top, that is from its containing block.
 * @param {HTMLElement} el @param {{ left: number, top: number, scale: number }} f */
function anchorOf(el, f) {
  const cx = parseFloat(el.dataset?.cx ?? "");
  const cy = parseFloat(el.dataset?.cy ?? "");
  if (!Number.isFinite(cx) || !Number.isFinite(cy)) return null;
  const parent = el.offsetParent;
  if (!parent) return null;
  const o = toStage(parent.getBoundingClientRect(), f);
  return { x: o.x + parent.clientLeft + cx, y: o.y + parent.clientTop + cy };
}

// ---- axes ----

/** @type {Map<string, { imageX: number, score: number } | null>} */
const axisCache = new Map();

/** The mirror axis of image rows y0..y1: the half-integer column position a/2
 * whose mirrored pixel pairs differ least in luminance.
 * @param {HTMLImageElement} img @param {number} y0 @param {number} y1 */
function bandAxis(img, y0, y1) {
  const key = `${img.currentSrc || img.src}|${y0}|${y1}`;
  if (axisCache.has(key)) return axisCache.get(key) ?? null;
  const p = pixels(img);
  if (!p) return null;
  const top = Math.max(0, Math.min(p.h - 1, Math.round(Math.min(y0, y1))));
  const bottom = Math.max(top, Math.min(p.h - 1, Math.round(Math.max(y0, y1))));
  const count = Math.min(AXIS_ROWS, bottom - top + 1);
  const rows = Array.from({ length: count }, (_, i) => top + Math.round((i * (bottom - top)) / Math.max(1, count - 1)));
  const lum = rows.map((y) => {
    const line = new Float32Array(p.w);
    for (let x = 0; x < p.w; x++) {
      const i = (y * p.w + x) * 4;
      line[x] = 0.3 * p.data[i] + 0.59 * p.data[i + 1] + 0.11 * p.data[i + 2];
    }
    return line;
  });
  let best = null;
  for (let a = Math.round((1 - AXIS_SEARCH) * p.w); a <= Math.round((1 + AXIS_SEARCH) * p.w); a++) {
    let sum = 0;
    let n = 0;
    // Column r mirrors column a - 1 - r about a / 2; out to the nearer edge less 2.
    for (let r = Math.ceil(a / 2); r <= p.w - 1 - AXIS_EDGE && a - 1 - r >= AXIS_EDGE; r += AXIS_COLUMN_STEP) {
      const l = a - 1 - r;
      for (const line of lum) sum += Math.abs(line[r] - line[l]);
      n += lum.length;
    }
    if (n && (!best || sum / n < best.score)) best = { imageX: a / 2, score: sum / n };
  }
  axisCache.set(key, best);
  return best;
}

/** @param {HTMLElement} stage @param {{ left: number, top: number, scale: number }} f */
function findAxes(stage, f) {
  /** @type {Axis[]} */
  const axes = [{ x: stage.offsetWidth / 2, source: "stage centre", checked: true }];
  for (const { selector, bands } of artEntries()) {
    const img = stage.querySelector(selector) || document.querySelector(selector);
    if (!(img instanceof HTMLImageElement)) continue;
    const box = toStage(img.getBoundingClientRect(), f);
    for (const band of bands) {
      const [y0, y1] = Array.isArray(band) ? band : Object.values(band || {});
      if (!Number.isFinite(y0) || !Number.isFinite(y1)) continue;
      const found = bandAxis(img, y0, y1);
      if (!found) continue;
      axes.push({
        x: box.x + (found.imageX * box.w) / (img.naturalWidth || box.w),
        source: "art",
        checked: true,
        selector,
        band: [y0, y1],
        imageX: found.imageX,
        score: round2(found.score),
      });
    }
  }
  for (const x of config().axes || []) if (Number.isFinite(x)) axes.push({ x, source: "extra", checked: true });
  axes.forEach((a, i) => {
    a.checked = !axes.slice(0, i).some((b) => b.checked && Math.abs(b.x - a.x) <= SAME_AXIS);
  });
  return axes;
}

// ---- findings ----

/** @param {Part} a @param {Part} b */
const alike = (a, b) =>
  a.kind === b.kind &&
  Math.abs(a.box.w - b.box.w) <= SIZE_MATCH * Math.max(a.box.w, b.box.w) &&
  Math.abs(a.box.h - b.box.h) <= SIZE_MATCH * Math.max(a.box.h, b.box.h);

/** Groups values lying within LINE of their neighbour.
 * @template T @param {T[]} items @param {(t: T) => number} at */
function lines(items, at) {
  const sorted = [...items].sort((a, b) => at(a) - at(b));
  /** @type {T[][]} */ const groups = [];
  for (const it of sorted) {
    const g = groups[groups.length - 1];
    if (g && at(it) - at(g[g.length - 1]) <= LINE) g.push(it);
    else groups.push([it]);
  }
  return groups;
}

/** A part as findings name it: its name and anchor.
 * @param {Part} p */
const ref = (p) => ({ name: p.name, x: round2(p.x), y: round2(p.y) });

/** @param {number[]} v */
const mean = (v) => v.reduce((s, x) => s + x, 0) / v.length;

/** @param {Part[]} parts @param {Axis[]} axes */
function analyse(parts, axes) {
  const checked = axes.filter((a) => a.checked);

  const nearMisses = [];
  for (let i = 0; i < parts.length; i++) {
    for (let j = i + 1; j < parts.length; j++) {
      const dx = parts[j].x - parts[i].x;
      const dy = parts[j].y - parts[i].y;
      const ax = Math.abs(dx);
      const ay = Math.abs(dy);
      if ((ax > EXACT && ax <= NEAR && ay > APART) || (ay > EXACT && ay <= NEAR && ax > APART)) {
        nearMisses.push({ a: ref(parts[i]), b: ref(parts[j]), dx: round2(dx), dy: round2(dy) });
      }
    }
  }

  const onAxis = [];
  const mirrorPairs = [];
  for (const axis of checked) {
    for (const p of parts) {
      const d = p.x - axis.x;
      if (Math.abs(d) <= ON_AXIS && Math.abs(d) > EXACT) onAxis.push({ axis: round2(axis.x), part: ref(p), dx: round2(d) });
    }
    for (const l of parts) {
      if (l.x >= axis.x - ON_AXIS) continue;
      let best = null;
      for (const r of parts) {
        if (r.x <= axis.x + ON_AXIS || !alike(l, r)) continue;
        const ex = l.x + r.x - 2 * axis.x;
        const ey = r.y - l.y;
        const err = Math.abs(ex) + Math.abs(ey);
        if (err < PAIR_REACH && (!best || err < best.err)) best = { r, ex, ey, err };
      }
      if (best) {
        mirrorPairs.push({
          axis: round2(axis.x),
          left: ref(l),
          right: ref(best.r),
          dx: round2(best.ex),
          dy: round2(best.ey),
          flagged: Math.abs(best.ex) > EXACT || Math.abs(best.ey) > EXACT,
        });
      }
    }
  }

  const rhythm = [];
  /** @type {Part[][]} */ const kinds = [];
  for (const p of parts) {
    const k = kinds.find((g) => alike(g[0], p));
    if (k) k.push(p);
    else kinds.push([p]);
  }
  for (const like of kinds) {
    for (const [direction, across, along] of /** @type {const} */ ([["row", "y", "x"], ["column", "x", "y"]])) {
      for (const line of lines(like, (p) => p[across])) {
        if (line.length < 3) continue;
        const run = [...line].sort((a, b) => a[along] - b[along]);
        const gaps = run.slice(1).map((p, i) => p[along] - run[i][along]);
        const smallest = Math.min(...gaps);
        /** @type {Part[][]} */ const runs = [[run[0]]];
        gaps.forEach((g, i) => {
          if (g > RHYTHM_SPLIT * smallest) runs.push([]);
          runs[runs.length - 1].push(run[i + 1]);
        });
        for (const r of runs) {
          if (r.length < 3) continue;
          const g = r.slice(1).map((p, i) => p[along] - r[i][along]);
          const spread = Math.max(...g) - Math.min(...g);
          rhythm.push({
            direction,
            at: round2(mean(r.map((p) => p[across]))),
            parts: r.map(ref),
            gaps: g.map(round2),
            spread: round2(spread),
            flagged: spread > RHYTHM_SPREAD,
          });
        }
      }
    }
  }

  const columns = lines(parts, (p) => p.x)
    .filter((c) => c.length >= 3)
    .map((c) => ({ x: round2(mean(c.map((p) => p.x))), parts: c.map(ref) }));
  const mirroredColumns = [];
  for (const axis of checked) {
    for (const l of columns) {
      if (l.x >= axis.x - ON_AXIS) continue;
      for (const r of columns) {
        if (r.x <= axis.x + ON_AXIS) continue;
        const dx = l.x + r.x - 2 * axis.x;
        if (Math.abs(dx) <= COLUMN_REACH) {
          mirroredColumns.push({ axis: round2(axis.x), left: l.x, right: r.x, dx: round2(dx), flagged: Math.abs(dx) > EXACT });
        }
      }
    }
  }

  return { onAxis, mirrorPairs, columns, mirroredColumns, nearMisses, rhythm };
}

// ---- public surface ----

/** Everything the overlay finds, as JSON-ready objects (stage pixels). */
function data() {
  const stage = stageElement();
  const f = frame(stage);
  const parts = findParts(stage, f);
  const axes = findAxes(stage, f);
  return {
    stage: { width: stage.offsetWidth, height: stage.offsetHeight, scale: round2(f.scale) },
    axes: axes.map((a) => ({ ...a, x: round2(a.x) })),
    parts: parts.map((p) => ({
      name: p.name,
      kind: p.kind,
      x: round2(p.x),
      y: round2(p.y),
      box: { x: round2(p.box.x), y: round2(p.box.y), w: round2(p.box.w), h: round2(p.box.h) },
    })),
    ...analyse(parts, axes),
  };
}

const signed = (/** @type {number} */ v) => (v > 0 ? "+" : "") + v.toFixed(2);

/** The findings as text, one section per kind. */
function report() {
  const d = data();
  const out = [];
  /** @param {string} title @param {string[]} rows */
  const section = (title, rows) => out.push(title, ...(rows.length ? rows : ["  (none)"]), "");
  section(
    "AXES",
    d.axes.map(
      (a) =>
        `  x ${a.x.toFixed(2)}  ${a.source}` +
        (a.selector ? ` ${a.selector} rows ${a.band?.join("..")} (image x ${a.imageX}, mean difference ${a.score})` : "") +
        (a.checked ? "" : "  (same as an earlier axis)"),
    ),
  );
  section("ON-AXIS PARTS OFF CENTRE", d.onAxis.map((o) => `  axis ${o.axis}: ${o.part.name} off by ${signed(o.dx)}`));
  section(
    "MIRROR PAIRS",
    d.mirrorPairs.map(
      (m) => `  ${m.flagged ? "!" : " "} axis ${m.axis}: ${m.left.name} | ${m.right.name}  x ${signed(m.dx)}  y ${signed(m.dy)}`,
    ),
  );
  section(
    "MIRRORED COLUMNS",
    [
      ...d.columns.map((c) => `    column x ${c.x}: ${c.parts.length} parts`),
      ...d.mirroredColumns.map((m) => `  ${m.flagged ? "!" : " "} axis ${m.axis}: x ${m.left} | x ${m.right}  off by ${signed(m.dx)}`),
    ],
  );
  section("NEAR MISSES", d.nearMisses.map((n) => `  ${n.a.name} at ${n.a.x}, ${n.a.y} / ${n.b.name} at ${n.b.x}, ${n.b.y}  dx ${signed(n.dx)}  dy ${signed(n.dy)}`));
  section(
    "UNEVEN RHYTHM",
    d.rhythm.filter((r) => r.flagged).map((r) => `  ${r.direction} at ${r.at}: gaps ${r.gaps.join(", ")} (spread ${r.spread}) ${r.parts.map((p) => p.name).join(", ")}`),
  );
  return out.join("\n");
}

let shown = true;
/** @type {SVGSVGElement | null} */
let layer = null;

/** @param {string} tag @param {Record<string, string | number>} attrs @param {Element} parent */
function svg(tag, attrs, parent) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  parent.append(e);
  return e;
}

/** Draws the grid, the axes and every part, with the faults in red. */
function draw() {
  const stage = stageElement();
  const d = data();
  const w = stage.offsetWidth;
  const h = Math.max(stage.offsetHeight, stage.scrollHeight);
  if (!layer || !layer.isConnected) {
    layer = /** @type {SVGSVGElement} */ (document.createElementNS(SVG, "svg"));
    layer.id = "vemo-align";
    layer.style.cssText = "position:absolute;left:0;top:0;pointer-events:none;z-index:10000;overflow:visible;font:11px monospace";
    stage.append(layer);
  }
  layer.style.display = shown ? "" : "none";
  layer.setAttribute("width", String(w));
  layer.setAttribute("height", String(h));
  layer.replaceChildren();
  const grid = svg("g", { stroke: "rgba(0,255,255,0.12)", "stroke-width": 0.5 }, layer);
  for (let x = 0; x <= w; x += GRID) {
    svg("line", { x1: x, y1: 0, x2: x, y2: h, stroke: x % GRID_STRONG ? "rgba(0,255,255,0.12)" : "rgba(0,255,255,0.3)" }, grid);
  }
  for (let y = 0; y <= h; y += GRID) {
    svg("line", { x1: 0, y1: y, x2: w, y2: y, stroke: y % GRID_STRONG ? "rgba(0,255,255,0.12)" : "rgba(0,255,255,0.3)" }, grid);
  }
  for (const a of d.axes) {
    svg("line", { x1: a.x, y1: 0, x2: a.x, y2: h, stroke: a.source === "art" ? "#f0f" : "#ff0", "stroke-width": 1 }, layer);
    svg("text", { x: a.x + 3, y: 12 + 12 * d.axes.indexOf(a), fill: "#ff0" }, layer).textContent = `${a.source} ${a.x}`;
  }
  const key = (/** @type {{ name: string, x: number, y: number }} */ p) => `${p.name}@${p.x},${p.y}`;
  const faulty = new Set([
    ...d.nearMisses.flatMap((n) => [key(n.a), key(n.b)]),
    ...d.mirrorPairs.filter((m) => m.flagged).flatMap((m) => [key(m.left), key(m.right)]),
  ]);
  for (const p of d.parts) {
    const colour = faulty.has(key(p)) ? "#f33" : "rgba(0,255,0,0.8)";
    svg("rect", { ...p.box, width: p.box.w, height: p.box.h, fill: "none", stroke: colour, "stroke-dasharray": "3 2", "stroke-width": 0.75 }, layer);
    svg("path", { d: `M${p.x - 4} ${p.y}h8M${p.x} ${p.y - 4}v8`, stroke: colour, "stroke-width": 1 }, layer);
  }
  const note = (/** @type {{ x: number, y: number }} */ p, /** @type {string} */ text) => {
    svg("text", { x: p.x + 5, y: p.y - 5, fill: "#f33" }, /** @type {SVGSVGElement} */ (layer)).textContent = text;
  };
  for (const n of d.nearMisses) note(n.b, `dx ${signed(n.dx)} dy ${signed(n.dy)}`);
  for (const m of d.mirrorPairs.filter((m) => m.flagged)) note(m.right, `mirror x ${signed(m.dx)} y ${signed(m.dy)}`);
}

function toggle() {
  shown = !shown;
  if (layer) layer.style.display = shown ? "" : "none";
  if (shown) draw();
  return shown;
}

window.vemoAlign = { draw, report, data, toggle };

/** @type {ReturnType<typeof setTimeout> | undefined} */
let pending;
function redrawSoon() {
  clearTimeout(pending);
  pending = setTimeout(() => shown && draw(), REDRAW_DELAY);
}

function start() {
  draw();
  window.addEventListener("resize", redrawSoon);
  new MutationObserver(redrawSoon).observe(stageElement(), { subtree: true, attributes: true, attributeFilter: ["src", "class"] });
  new MutationObserver(redrawSoon).observe(document.body, { attributes: true, attributeFilter: ["class"] });
  window.addEventListener("keydown", (e) => {
    const t = /** @type {HTMLElement | null} */ (e.target);
    if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return;
    if (e.metaKey || e.ctrlKey || e.altKey) return;
    if (e.key === "g" || e.key === "G") toggle();
    else if (e.key === "r" || e.key === "R") console.log(report());
  });
}

// The page builds itself first; it marks the body "loaded" when done.
const waiting = setInterval(() => {
  if (!document.body.classList.contains("loaded")) return;
  clearInterval(waiting);
  start();
}, START_POLL);
