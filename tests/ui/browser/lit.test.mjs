// The lit rotor in Chromium: synthetic 64 × 64 art (tests/ui/fixtures/lit/,
// made by make-lit-fixtures.mjs) makes every output pixel predictable, and
// the real knob art must load and draw.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { withPage } from "../support/browser.mjs";
import {
  SIDE,
  colourMap,
  lightMap,
  inMark,
  litFixtureFiles,
  fixturesDir,
} from "../fixtures/make-lit-fixtures.mjs";

const A = colourMap();
const G = lightMap();
const last = SIDE - 1;
const c = last / 2;

// size 32 at the default density of 2 gives a 64-pixel canvas: the art's own
// size, so the scaled maps are the files' pixels unchanged.
const FIXTURE_SIZE = 32;

const open = (fn) =>
  withPage("test/lit.html", async (page, log) => {
    await page.waitForFunction(() => "litRotor" in window);
    await fn(page, log);
  });

// Makes rotors on the fixture page and returns each one's pixels after the
// given angles were set (one frame apart, then two frames to settle). An
// empty angle list reads the rotor as it is when its promise resolves.
async function draw(page, base, angles = [], size = FIXTURE_SIZE) {
  return page.evaluate(
    async ({ base, angles, size }) => {
      const stage = document.getElementById("stage");
      const rotor = await window.litRotor(stage, base, { cx: 100, cy: 100, size });
      for (const a of angles) {
        rotor.set(a);
        await window.frames(1);
      }
      if (angles.length) await window.frames(2);
      return window.pixels(rotor.el);
    },
    { base, angles, size },
  );
}

const at = (px, x, y) => px.slice((y * SIDE + x) * 4, (y * SIDE + x) * 4 + 4);
const colour = (x, y) => A.slice((y * SIDE + x) * 4, (y * SIDE + x) * 4 + 4);
const gain = (x, y) => G[y * SIDE + x] / 100;
const lit = (rgb, g) => rgb.map((v) => Math.min(255, Math.max(0, Math.round(v * g))));

// Compares every pixel of px with expect(x, y) ([r, g, b, a], or null to skip),
// within tol per channel; reports the first few misses.
function assertPixels(px, expect, tol) {
  const misses = [];
  for (let y = 0; y < SIDE; y++) {
    for (let x = 0; x < SIDE; x++) {
      const want = expect(x, y);
      if (!want) continue;
      const got = at(px, x, y);
      if (want.some((v, i) => Math.abs(v - got[i]) > tol)) misses.push(`(${x},${y}) got ${got} want ${want}`);
    }
  }
  assert.deepEqual(misses.slice(0, 5), [], `${misses.length} pixels differ`);
}

test("the synthetic art on disk is exactly what its generator makes", async () => {
  for (const [name, bytes] of Object.entries(litFixtureFiles())) {
    assert.ok(bytes.equals(await readFile(join(fixturesDir, name))), `${name} is stale or edited: regenerate it`);
  }
});

test("the canvas: N pixels for the size and density, placed and tagged for its centre", async () => {
  await open(async (page) => {
    const cases = [
      { size: 32, density: undefined, N: 64 },
      { size: 118 / 0.9853, density: undefined, N: 240 },
      { size: 50, density: 1.5, N: 75 },
      { size: 300, density: undefined, N: 512 },
    ];
    for (const { size, density, N } of cases) {
      const got = await page.evaluate(
        async ({ size, density }) => {
          const stage = document.getElementById("stage");
          const { el } = await window.litRotor(stage, "lit/mark", { cx: 400, cy: 250.5, size, density, cls: "big" });
          const box = el.getBoundingClientRect();
          const stageBox = stage.getBoundingClientRect();
          return {
            width: el.width,
            height: el.height,
            className: el.className,
            parentIsStage: el.parentElement === stage,
            position: getComputedStyle(el).position,
            pointerEvents: getComputedStyle(el).pointerEvents,
            box: [box.left - stageBox.left, box.top - stageBox.top, box.width, box.height],
            data: [el.dataset.cx, el.dataset.cy],
          };
        },
        { size, density },
      );
      const { box, ...rest } = got;
      assert.deepEqual(
        rest,
        {
          width: N,
          height: N,
          className: "lit big",
          parentIsStage: true,
          position: "absolute",
          pointerEvents: "none",
          data: ["400", "250.5"],
        },
        `size ${size}, density ${density}`,
      );
      // Layout keeps positions in 1/64 px steps.
      const want = [400 - size / 2, 250.5 - size / 2, size, size];
      assert.ok(box.every((v, i) => Math.abs(v - want[i]) <= 1 / 64), `box ${box}, want ${want}`);
    }
    const plain = await page.evaluate(async () => {
      const { el } = await window.litRotor(document.getElementById("stage"), "lit/mark", { cx: 0, cy: 0, size: 32 });
      return el.className;
    });
    assert.equal(plain, "lit");
  });
});

test("at angle 0, as soon as it loads, the rotor shows the colour map times the light map", async () => {
  await open(async (page) => {
    const px = await draw(page, "lit/mark");
    // The last row and column have no neighbour to interpolate with: transparent.
    assertPixels(px, (x, y) => (x < last && y < last ? [...lit(colour(x, y).slice(0, 3), gain(x, y)), 255] : null), 1);
    for (let i = 0; i < SIDE; i++) {
      assert.equal(at(px, last, i)[3], 0);
      assert.equal(at(px, i, last)[3], 0);
    }
    // The mark's red (230) under a gain of 1.31 clips at full scale rather than wrapping.
    assert.equal(at(px, 31, 4)[0], 255);
  });
});

test("at 90 degrees the colour map turns a quarter clockwise and the light stays put", async () => {
  await open(async (page) => {
    const px = await draw(page, "lit/mark", [90]);
    // Output (x, y) takes the colour from (y, last - x), lit by the light at (x, y).
    // Pixels whose source lies on the square's border are left out: exactly on
    // the edge, rounding decides whether they count as inside.
    const inner = (v) => v >= 1 && v <= last - 2;
    assertPixels(
      px,
      (x, y) => (inner(y) && inner(last - x) ? [...lit(colour(y, last - x).slice(0, 3), gain(x, y)), 255] : null),
      1,
    );
    const red = ([r, g, b]) => r > 1.5 * Math.max(g, b);
    // The mark (12 o'clock in the art) is now at 3 o'clock, and 12 o'clock is not red.
    for (let y = 0; y < SIDE; y++) {
      for (let x = 1; x < SIDE; x++) {
        if (inMark(y, last - x)) assert.ok(red(at(px, x, y)), `mark pixel (${x},${y}) not red`);
        if (inMark(x, y)) assert.ok(!red(at(px, x, y)), `12 o'clock pixel (${x},${y}) still red`);
      }
    }
    // The light did not turn: relative to the turned colour, the upper left is
    // brightened and the lower right darkened, as in the light map.
    const ratio = (x, y) => at(px, x, y)[2] / colour(y, last - x)[2];
    assert.ok(ratio(8, 8) > 1.4, `upper left gain ${ratio(8, 8)}`);
    assert.ok(ratio(55, 55) < 0.6, `lower right gain ${ratio(55, 55)}`);
  });
});

test("output pixels whose source falls outside the square are transparent", async () => {
  await open(async (page) => {
    for (const angle of [45, 200, -30]) {
      const px = await draw(page, "lit/mark", [angle]);
      const t = (-angle * Math.PI) / 180;
      // The art is opaque to its edges, so only the outside rule can clear a pixel.
      assertPixels(
        px,
        (x, y) => {
          const sx = c + (x - c) * Math.cos(t) - (y - c) * Math.sin(t);
          const sy = c + (x - c) * Math.sin(t) + (y - c) * Math.cos(t);
          const margin = Math.min(sx, sy, last - sx, last - sy);
          if (margin < -0.5) return [...at(px, x, y).slice(0, 3), 0];
          if (margin > 0.5) return [...at(px, x, y).slice(0, 3), 255];
          return null;
        },
        0,
      );
      for (const [x, y] of [[0, 0], [last, 0], [0, last], [last, last]]) {
        assert.equal(at(px, x, y)[3], 0, `corner (${x},${y}) at ${angle}`);
      }
    }
  });
});

test("several set calls in one frame draw once, at the last angle; an unchanged angle draws nothing", async () => {
  await open(async (page) => {
    const got = await page.evaluate(async () => {
      const stage = document.getElementById("stage");
      const opts = { cx: 100, cy: 100, size: 32 };
      const [a, b] = await Promise.all([window.litRotor(stage, "lit/mark", opts), window.litRotor(stage, "lit/mark", opts)]);
      const loadPuts = window.puts.get(a.el);
      b.set(30);
      await window.frames(2);
      window.puts.clear();
      let frameRequests = 0;
      const request = window.requestAnimationFrame;
      window.requestAnimationFrame = (fn) => (frameRequests++, request(fn));
      a.set(10);
      a.set(20);
      a.set(30);
      window.requestAnimationFrame = request;
      await window.frames(2);
      const burst = window.puts.get(a.el) ?? 0;
      const [pa, pb] = [window.pixels(a.el), window.pixels(b.el)];
      const same = pa.every((v, i) => v === pb[i]);
      a.set(30);
      await window.frames(2);
      return { loadPuts, frameRequests, burst, same, unchanged: (window.puts.get(a.el) ?? 0) - burst };
    });
    assert.deepEqual(got, { loadPuts: 1, frameRequests: 1, burst: 1, same: true, unchanged: 0 });
  });
});

test("rotors of the same art load its images once, and rotors of the same size share its scaled maps", async () => {
  await open(async (page) => {
    const requests = [];
    page.on("request", (r) => {
      if (r.url().includes("/lit/mark-")) requests.push(new URL(r.url()).pathname);
    });
    const got = await page.evaluate(async () => {
      // Scaling draws each image once into a canvas read back often.
      let scalings = 0;
      const drawImage = CanvasRenderingContext2D.prototype.drawImage;
      CanvasRenderingContext2D.prototype.drawImage = function (...args) {
        if (this.getContextAttributes().willReadFrequently) scalings++;
        return drawImage.apply(this, args);
      };
      const stage = document.getElementById("stage");
      const rotor = (size) => window.litRotor(stage, "lit/mark", { cx: 50, cy: 50, size });
      await Promise.all([rotor(32), rotor(32)]);
      const sameSize = scalings;
      await rotor(20);
      return {
        sameSize,
        otherSize: scalings - sameSize,
        sources: window.imageSources.filter((s) => s.includes("lit/mark-")).sort(),
      };
    });
    assert.deepEqual(got, {
      sameSize: 2,
      otherSize: 2,
      sources: ["lit/mark-albedo.webp", "lit/mark-light.png"],
    });
    assert.deepEqual(requests.sort(), ["/test/lit/mark-albedo.webp", "/test/lit/mark-light.png"]);
  });
});

test("a missing image rejects with its path and leaves the empty canvas in the page", async () => {
  await open(async (page) => {
    for (const [base, path] of [
      ["lit/lightless", "lit/lightless-light.png"],
      ["lit/colourless", "lit/colourless-albedo.webp"],
    ]) {
      const got = await page.evaluate(async (base) => {
        const stage = document.getElementById("stage");
        const before = stage.querySelectorAll("canvas.lit").length;
        const message = await window.litRotor(stage, base, { cx: 10, cy: 10, size: 32 }).then(
          () => "resolved",
          (e) => e.message,
        );
        const canvases = stage.querySelectorAll("canvas.lit");
        const el = canvases[canvases.length - 1];
        return { message, added: canvases.length - before, empty: window.pixels(el).every((v) => v === 0) };
      }, base);
      assert.deepEqual(got, { message: "vemo-lit: cannot load " + path, added: 1, empty: true }, base);
    }
  });
});

test("the real knob art of both kinds loads and draws a round knob", async () => {
  await open(async (page) => {
    // Sizes as the control page draws them: d / frac for the large knob
    // (d 118) and the small one (d 72).
    for (const [base, size, N] of [
      ["../assets/knob", 118 / 0.9853, 240],
      ["../assets/knobs", 72 / 0.9786, 148],
    ]) {
      const got = await page.evaluate(
        async ({ base, size }) => {
          const rotor = await window.litRotor(document.getElementById("stage"), base, { cx: 300, cy: 300, size });
          const n = rotor.el.width;
          const px = window.pixels(rotor.el);
          const alpha = (x, y) => px[(y * n + x) * 4 + 3];
          let opaque = 0;
          const greys = new Set();
          for (let i = 0; i < n * n; i++) {
            if (px[i * 4 + 3] === 255) opaque++;
            greys.add(px[i * 4] >> 3);
          }
          const h = n >> 1;
          return {
            n,
            centre: alpha(h, h),
            corners: [alpha(0, 0), alpha(n - 1, 0), alpha(0, n - 1), alpha(n - 1, n - 1)],
            opaqueShare: opaque / (n * n),
            tones: greys.size,
          };
        },
        { base, size },
      );
      assert.equal(got.n, N, base);
      assert.equal(got.centre, 255, base);
      assert.deepEqual(got.corners, [0, 0, 0, 0], base);
      // A disc fills about π/4 of its square; the art has shading, not a flat fill.
      assert.ok(got.opaqueShare > 0.5 && got.opaqueShare < 0.85, `${base}: opaque share ${got.opaqueShare}`);
      assert.ok(got.tones > 8, `${base}: ${got.tones} tones`);
    }
  });
});
