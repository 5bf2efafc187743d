// @ts-check
// A knob photographed from above, drawn as a turning material under fixed
// lighting: the colour map (knurls, brushing, scuffs) turns with the value,
// the light map (highlight upper left, shade lower right) stays with the
// room. Each output pixel is rotate(colour, angle) × light, worked out on the
// CPU into one image buffer, at most once per animation frame and only when
// the angle changed.

/**
 * @typedef {{ N: number, A: Uint8ClampedArray, G: Float32Array }} LitMaps
 *   A: the colour map's RGBA bytes, N × N; G: the light map's gain per pixel.
 */

// The largest pixel size of a rotor canvas: beyond it the per-pixel loop
// costs more than the sharper edge is worth.
const MAX_PIXELS = 512;

/** @type {Map<string, Promise<[HTMLImageElement, HTMLImageElement]>>} */
const sources = new Map();

/** @type {Map<string, LitMaps>} */
const scaled = new Map();

/**
 * @param {string} path
 * @returns {Promise<HTMLImageElement>}
 */
function loadImage(path) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("vemo-lit: cannot load " + path));
    img.src = path;
  });
}

/**
 * Both images of one art, loaded once per page whatever the number of rotors.
 * @param {string} base
 */
function sourcesOf(base) {
  let both = sources.get(base);
  if (!both) {
    both = Promise.all([loadImage(base + "-albedo.webp"), loadImage(base + "-light.png")]);
    sources.set(base, both);
  }
  return both;
}

/**
 * The colour and light maps of one art at N × N pixels, made once and shared
 * by every rotor of that size.
 * @param {string} base
 * @param {number} N
 * @param {HTMLImageElement} albedo
 * @param {HTMLImageElement} light
 * @returns {LitMaps}
 */
function mapsOf(base, N, albedo, light) {
  const key = base + "\n" + N;
  let maps = scaled.get(key);
  if (maps) return maps;
  const canvas = document.createElement("canvas");
  canvas.width = N;
  canvas.height = N;
  const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d", { willReadFrequently: true }));
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(albedo, 0, 0, N, N);
  const A = ctx.getImageData(0, 0, N, N).data;
  ctx.clearRect(0, 0, N, N);
  ctx.drawImage(light, 0, 0, N, N);
  const grey = ctx.getImageData(0, 0, N, N).data;
  const G = new Float32Array(N * N);
  // The light map stores gain × 100 in each byte (100 leaves a pixel as it is).
  for (let i = 0; i < G.length; i++) G[i] = grey[i * 4] * 0.01;
  maps = { N, A, G };
  scaled.set(key, maps);
  return maps;
}

/**
 * Draws the maps turned clockwise by angle degrees into out. Output pixels
 * whose source falls outside the square (or on its last row or column, which
 * has no neighbour to interpolate with) become transparent, so the corners of
 * a turned cut-out never show the square's edge. The light is not turned.
 * @param {LitMaps} maps
 * @param {Uint8ClampedArray} out N × N RGBA; clamps and rounds on store
 * @param {number} angle
 */
function paint(maps, out, angle) {
  const { N, A, G } = maps;
  const c = (N - 1) / 2;
  const t = (-angle * Math.PI) / 180;
  const co = Math.cos(t);
  const si = Math.sin(t);
  const last = N - 1;
  const row = N * 4;
  let o = 0;
  for (let y = 0; y < N; y++) {
    let sx = c - c * co - (y - c) * si;
    let sy = c - c * si + (y - c) * co;
    for (let x = 0; x < N; x++, o += 4, sx += co, sy += si) {
      const x0 = Math.floor(sx);
      const y0 = Math.floor(sy);
      if (x0 < 0 || y0 < 0 || x0 >= last || y0 >= last) {
        out[o + 3] = 0;
        continue;
      }
      const fx = sx - x0;
      const fy = sy - y0;
      const w00 = (1 - fx) * (1 - fy);
      const w10 = fx * (1 - fy);
      const w01 = (1 - fx) * fy;
      const w11 = fx * fy;
      const p = (y0 * N + x0) * 4;
      const q = p + row;
      const g = G[o >> 2];
      out[o] = (A[p] * w00 + A[p + 4] * w10 + A[q] * w01 + A[q + 4] * w11) * g;
      out[o + 1] = (A[p + 1] * w00 + A[p + 5] * w10 + A[q + 1] * w01 + A[q + 5] * w11) * g;
      out[o + 2] = (A[p + 2] * w00 + A[p + 6] * w10 + A[q + 2] * w01 + A[q + 6] * w11) * g;
      out[o + 3] = A[p + 3] * w00 + A[p + 7] * w10 + A[q + 3] * w01 + A[q + 7] * w11;
    }
  }
}

/**
 * Creates a lit rotor's canvas in parent, centred on (cx, cy) with a box of
 * size × size stage pixels, and resolves once the art is loaded and drawn at
 * angle 0. Rejects with "vemo-lit: cannot load <path>" when an image fails;
 * the canvas then stays in the page, empty.
 * @param {HTMLElement} parent
 * @param {string} base art path without its suffix, e.g. "assets/knob"
 * @param {{ cx: number, cy: number, size: number, cls?: string, density?: number }} options
 *   density: canvas pixels per stage pixel
 * @returns {Promise<{ el: HTMLCanvasElement, set: (degrees: number) => void }>}
 */
export async function litRotor(parent, base, { cx, cy, size, cls, density = 2 }) {
  const N = Math.min(MAX_PIXELS, Math.ceil(size * density));
  const el = document.createElement("canvas");
  el.width = N;
  el.height = N;
  el.className = cls ? "lit " + cls : "lit";
  Object.assign(el.style, {
    position: "absolute",
    left: cx - size / 2 + "px",
    top: cy - size / 2 + "px",
    width: size + "px",
    height: size + "px",
    pointerEvents: "none",
  });
  el.dataset.cx = String(cx);
  el.dataset.cy = String(cy);
  parent.appendChild(el);

  const [albedo, light] = await sourcesOf(base);
  const maps = mapsOf(base, N, albedo, light);
  const ctx = /** @type {CanvasRenderingContext2D} */ (el.getContext("2d"));
  const image = ctx.createImageData(N, N);
  let angle = 0;
  let drawn = NaN;
  let queued = false;

  const redraw = () => {
    queued = false;
    if (angle === drawn) return;
    drawn = angle;
    paint(maps, image.data, angle);
    ctx.putImageData(image, 0, 0);
  };
  redraw();

  return {
    el,
    set(degrees) {
      angle = degrees;
      if (queued) return;
      queued = true;
      requestAnimationFrame(redraw);
    },
  };
}
