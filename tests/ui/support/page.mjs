// Helpers for tests of the control page (index.html): waiting for it to be
// seen, reading parameters through the framework's own relay states, and
// reading screen pixels (PNG decoding done by the browser, so no image
// package is needed).

/** Stage to page offset at the default test viewport (1551 × 1226, scale 1):
 *  the view starts at stage (-6, -43). */
export const VIEW = { x: 6, y: 43 };
/** The body's top below the stage top. */
export const OFF = 122;

/**
 * Waits until the page has faded in, every transition has ended and the lit
 * rotors have had a frame to draw.
 * @param {import("playwright-core").Page} page
 */
export async function seen(page) {
  await page.waitForSelector("body.loaded", { timeout: 30000 });
  await settle(page);
}

/**
 * Waits for every running animation and transition to end, then two frames.
 * @param {import("playwright-core").Page} page
 */
export async function settle(page) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))));
}

/**
 * A parameter's value as the relay holds it: plain value, boolean or choice
 * index.
 * @param {import("playwright-core").Page} page
 * @param {string} id
 */
export function valueOf(page, id) {
  return page.evaluate(async (id) => {
    const juce = await import("/juce/index.js");
    const init = window.__JUCE__.initialisationData;
    if (init.__juce__toggles.includes(id)) return juce.getToggleState(id).getValue();
    if (init.__juce__comboBoxes.includes(id)) return juce.getComboBoxState(id).getChoiceIndex();
    return juce.getSliderState(id).getScaledValue();
  }, id);
}

/**
 * Page coordinates of the centre of the first element matching selector.
 * @param {import("playwright-core").Page} page
 * @param {string} selector
 */
export async function centreOf(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error("not shown: " + selector);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/**
 * Decodes PNG images in the page and answers their pixels.
 * @param {import("playwright-core").Page} page
 * @param {Buffer[]} pngs
 * @returns {Promise<{ width: number, height: number, data: number[] }[]>}
 */
export function decode(page, pngs) {
  return page.evaluate(async (list) => {
    const out = [];
    for (const b64 of list) {
      const img = new Image();
      img.src = "data:image/png;base64," + b64;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = /** @type {CanvasRenderingContext2D} */ (c.getContext("2d", { willReadFrequently: true }));
      g.drawImage(img, 0, 0);
      out.push({ width: c.width, height: c.height, data: Array.from(g.getImageData(0, 0, c.width, c.height).data) });
    }
    return out;
  }, pngs.map((b) => b.toString("base64")));
}

/**
 * The bounding box, in page coordinates, of the pixels inside clip that
 * pass test(r, g, b); null when none does.
 * @param {import("playwright-core").Page} page
 * @param {{ x: number, y: number, width: number, height: number }} clip
 * @param {(r: number, g: number, b: number) => boolean} test
 */
export async function inkBox(page, clip, test) {
  const [img] = await decode(page, [await page.screenshot({ clip })]);
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      const i = (y * img.width + x) * 4;
      if (!test(img.data[i], img.data[i + 1], img.data[i + 2])) continue;
      x0 = Math.min(x0, x); x1 = Math.max(x1, x + 1);
      y0 = Math.min(y0, y); y1 = Math.max(y1, y + 1);
    }
  }
  return x0 === Infinity ? null : { x0: clip.x + x0, y0: clip.y + y0, x1: clip.x + x1, y1: clip.y + y1 };
}

/**
 * Opens the control page with empty browser storage, or with the given UI
 * state saved, and waits until it is seen. Storage is written while no page
 * of the app runs (a page still starting would save its own state later).
 * @param {import("playwright-core").Page} page
 * @param {Record<string, any>} [ui]
 * @param {string} [query]
 */
export async function openFresh(page, ui, query = "?still") {
  await page.goto(new URL("/assets/art.json", page.url()).href);
  await page.evaluate((t) => {
    localStorage.clear();
    if (t) localStorage.setItem("vemo-ui-/index.html", t);
  }, ui ? JSON.stringify(ui) : "");
  await page.goto(new URL("/index.html" + query, page.url()).href);
  await seen(page);
}

/**
 * A screenshot of the whole page at a window size, with the drawer saved
 * open or closed, once it is seen and with the pointer off the unit.
 * @param {import("playwright-core").Page} page
 * @param {{ width: number, height: number, drawer: boolean }} shot
 * @returns {Promise<Buffer>}
 */
export async function shoot(page, { width, height, drawer }) {
  await page.setViewportSize({ width, height });
  await page.mouse.move(0, 0);
  await openFresh(page, { drawer });
  return page.screenshot();
}

/** The window sizes of the editor (75, 100 and 150 %) at the view's ratio. */
export const SIZES = { 75: { width: 648, height: 512 }, 100: { width: 864, height: 683 }, 150: { width: 1296, height: 1024 } };
