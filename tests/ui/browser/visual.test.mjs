// The control page against reference screenshots: a control moved by a few
// pixels fails, anti-aliasing noise does not. References live in
// tests/ui/reference and are rewritten only with UPDATE_REFERENCE=1.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { withPage } from "../support/browser.mjs";
import { repoDir } from "../support/server.mjs";
import { shoot, SIZES } from "../support/page.mjs";

const REFERENCE = join(repoDir, "tests", "ui", "reference");
const RESULTS = join(repoDir, "test-results");
const update = process.env.UPDATE_REFERENCE === "1";

// A pixel differs when a channel is off by more than LEVEL, which lets the
// small shifts of anti-aliased edges pass; more than SPOTS such pixels is a
// changed layout.
const LEVEL = 40;
const SPOTS = 150;

/**
 * Compares two PNG screenshots in the page; answers the number of differing
 * pixels and, when there are any, a picture of them.
 * @param {import("playwright-core").Page} page
 * @param {Buffer} a
 * @param {Buffer} b
 */
function compare(page, a, b) {
  return page.evaluate(async ({ a, b, level }) => {
    const load = async (b64) => {
      const img = new Image();
      img.src = "data:image/png;base64," + b64;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext("2d", { willReadFrequently: true });
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, c.width, c.height);
    };
    const [p, q] = [await load(a), await load(b)];
    if (p.width !== q.width || p.height !== q.height) return { count: Infinity, size: [p.width, p.height, q.width, q.height] };
    const { width: w, height: h } = p;
    const diff = new ImageData(w, h);
    let count = 0;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const i = (y * w + x) * 4;
        const off = Math.max(Math.abs(p.data[i] - q.data[i]), Math.abs(p.data[i + 1] - q.data[i + 1]), Math.abs(p.data[i + 2] - q.data[i + 2]));
        diff.data[i + 3] = 255;
        if (off <= level) continue;
        count++;
        diff.data[i] = 255;
      }
    }
    if (!count) return { count };
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    c.getContext("2d").putImageData(diff, 0, 0);
    return { count, picture: c.toDataURL("image/png").split(",")[1] };
  }, { a: a.toString("base64"), b: b.toString("base64"), level: LEVEL });
}

const SHOTS = [[75, false], [100, false], [100, true], [150, true]];

for (const [size, drawer] of SHOTS) {
  const name = `chromium-${size}-${drawer ? "open" : "closed"}`;
  test(`${name} matches its reference`, async () => {
    await withPage("index.html?still", async (page) => {
      const shot = await shoot(page, { ...SIZES[size], drawer });
      const file = join(REFERENCE, name + ".png");
      if (update) {
        await mkdir(REFERENCE, { recursive: true });
        await writeFile(file, shot);
        return;
      }
      const result = await compare(page, await readFile(file), shot);
      if (result.count > SPOTS) {
        await mkdir(RESULTS, { recursive: true });
        await writeFile(join(RESULTS, name + ".png"), shot);
        if (result.picture) await writeFile(join(RESULTS, name + "-diff.png"), Buffer.from(result.picture, "base64"));
      }
      assert.ok(result.count <= SPOTS, `${result.count} pixels differ from ${file} (see ${RESULTS})`);
    });
  });
}
