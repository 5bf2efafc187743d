// The control page in Chromium against the browser-only backend: start-up,
// every control changing its parameter and redrawing, the drawer and its
// saved state, typed values, the host's bypass and label fitting.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage } from "../support/browser.mjs";
import { openFresh, settle, valueOf, centreOf, inkBox } from "../support/page.mjs";

const PAGE = "index.html?still";


/** A fingerprint of a lit rotor's pixels, to see that it redrew. */
function rotorPixels(page, id) {
  return page.evaluate((id) => {
    const c = /** @type {HTMLCanvasElement} */ (document.querySelector(`canvas.lit[data-param="${id}"]`));
    const d = /** @type {CanvasRenderingContext2D} */ (c.getContext("2d")).getImageData(0, 0, c.width, c.height).data;
    let h = 0;
    for (let k = 0; k < d.length; k += 3) h = (h * 31 + d[k]) >>> 0;
    return h;
  }, id);
}

/** The transform the page gave an element, as written. */
const transformOf = (page, selector) => page.$eval(selector, (el) => /** @type {HTMLElement} */ (el).style.transform);

test("start-up reports every image and rotor loaded, the font and 25 factory presets", async () => {
  await withPage(PAGE, async (page, log) => {
    await openFresh(page);
    const line = log.findLast((l) => l.startsWith("[vemoLog] ready "));
    assert.ok(line, "no ready line in:\n" + log.join("\n"));
    const m = /^\[vemoLog\] ready 1551x1226 dpr=1 images=(\d+)\/(\d+) lit=(\d+\/\d+) font=(\w+) presets=(\d+\+\d+)$/.exec(line);
    assert.ok(m, line);
    const [, loaded, all, lit, font, presets] = m;
    assert.equal(loaded, all, line);
    assert.ok(Number(all) >= 14, line);
    assert.deepEqual([lit, font, presets], ["8/8", "true", "25+0"]);
  });
});

test("a rotor whose art fails is logged and the page carries on without its body", async () => {
  await withPage(PAGE, async (page, log) => {
    await page.route("**/knobs-light.png", (route) => route.abort());
    await openFresh(page);
    // The small knobs fail (Mid Frequency and the drawer's two), the large ones load.
    assert.match(log.findLast((l) => l.startsWith("[vemoLog] ready ")), / lit=5\/8 /);
    const failed = log.filter((l) => l.startsWith("[vemoLog] lit knob failed: "));
    assert.ok(failed.length >= 3, log.join("\n"));
    for (const line of failed) assert.equal(line, "[vemoLog] lit knob failed: vemo-lit: cannot load assets/knobs-light.png");
    await page.focus('.knob[data-param="midfreq"]');
    await page.keyboard.press("ArrowUp");
    assert.ok((await valueOf(page, "midfreq")) > 1000);
  });
});

test("every knob turns by drag and by keys; its rotor, pointer and value follow", async () => {
  await withPage(PAGE, async (page) => {
    await openFresh(page, { drawer: true });
    for (const id of ["low", "mid", "high", "midfreq", "drive", "mix", "hpffreq", "lpffreq"]) {
      const hit = `.knob[data-param="${id}"]`;
      const before = Number(await page.getAttribute(hit, "aria-valuenow"));
      const value = await valueOf(page, id);
      const pixels = await rotorPixels(page, id);
      // 64 stage pixels at scale 1: a fifth of the range, up or down.
      const dir = before < 50 ? 1 : -1;
      const c = await centreOf(page, hit);
      await page.mouse.move(c.x, c.y);
      await page.mouse.down();
      await page.mouse.move(c.x, c.y - 64 * dir, { steps: 4 });
      await page.mouse.up();
      await page.mouse.move(5, 5);
      await settle(page);
      const now = Number(await page.getAttribute(hit, "aria-valuenow"));
      assert.ok(Math.abs(now - before - 20 * dir) <= 1, `${id}: ${before} -> ${now}`);
      assert.ok(((await valueOf(page, id)) - value) * dir > 0, id);
      assert.notEqual(await rotorPixels(page, id), pixels, `${id}: the rotor did not redraw`);
      const angle = Number(/rotate\((-?[\d.e-]+)deg\)/.exec(await transformOf(page, `.pointer[data-param="${id}"] svg`))?.[1]);
      assert.ok(Math.abs(angle - (-135 + 2.7 * now)) <= 1.4, `${id}: pointer at ${angle} for ${now}`);

      await page.focus(hit);
      await page.keyboard.press("ArrowDown");
      assert.equal(Number(await page.getAttribute(hit, "aria-valuenow")), now - 2, id);
    }
  });
});

test("the slides, the lever and the drawer change their parameters and redraw", async () => {
  await withPage(PAGE, async (page) => {
    await openFresh(page);
    // Closed, the drawer's controls cannot be reached.
    assert.equal(await page.isVisible('.hit[data-param="hpf"]'), false);
    await page.click(".plaque");
    await settle(page);
    assert.equal(await page.getAttribute(".plaque", "aria-expanded"), "true");
    assert.ok(await page.evaluate(() => document.body.classList.contains("drawer-open")));
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("vemo-ui-/index.html"))).drawer, true);

    const cases = [
      { id: "hpf", moved: ".ball[data-param=hpf]", on: true, off: false, shift: "translateX(12.14px)" },
      { id: "lpf", moved: ".ball[data-param=lpf]", on: true, off: false, shift: "translateX(12.14px)" },
      { id: "curve", moved: ".ball[data-param=curve]", on: 1, off: 0, shift: "translateX(12.14px)" },
      { id: "bypass", moved: ".power", on: true, off: false },
    ];
    for (const { id, moved, on, off, shift } of cases) {
      assert.equal(await valueOf(page, id), off, id);
      await page.click(`.hit[data-param="${id}"]`);
      assert.equal(await valueOf(page, id), on, id);
      if (shift) assert.equal(await transformOf(page, moved), shift, id);
      else assert.ok(await page.$eval(moved, (el) => el.classList.contains("bypassed")), id);
    }
    // The curve's legends: Bold is lit while the ball is right.
    const dims = await page.$$eval(".legend", (els) =>
      els.filter((e) => /^(Gentle|Bold)$/.test(e.textContent)).map((e) => e.textContent + ":" + e.classList.contains("dim")));
    assert.deepEqual(dims, ["Gentle:true", "Bold:false"]);

    await page.click(".plaque");
    await settle(page);
    assert.equal(await page.getAttribute(".plaque", "aria-expanded"), "false");
    assert.ok(await page.evaluate(() => !document.body.classList.contains("drawer-out")));
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("vemo-ui-/index.html"))).drawer, false);
  });
});

test("the Drive Mode slot steps Tape, Tube, Sat, Tape; its legends pick directly", async () => {
  await withPage(PAGE, async (page) => {
    await openFresh(page, { drawer: true });
    const seen = [];
    for (let i = 0; i < 3; i++) {
      await page.click('.hit[data-param="mode"]');
      seen.push([await valueOf(page, "mode"), await page.getAttribute('.hit[data-param="mode"]', "aria-valuetext"),
        await transformOf(page, ".thumb")]);
    }
    assert.deepEqual(seen, [[1, "Tube", "translateX(0px)"], [2, "Sat", "translateX(33.34px)"], [0, "Tape", "translateX(-33.34px)"]]);
    await page.click('[role=radio][aria-label="Sat"]');
    assert.equal(await valueOf(page, "mode"), 2);
  });
});

test("the Bold legend sets Bold, and a second click keeps it", async () => {
  await withPage(PAGE, async (page) => {
    await openFresh(page, { drawer: true });
    for (const [legend, want] of [["Bold", 1], ["Bold", 1], ["Gentle", 0]]) {
      await page.click(`[role=radio][aria-label="${legend}"]`);
      assert.equal(await valueOf(page, "curve"), want, legend);
      assert.equal(await page.getAttribute('.hit[data-param="curve"]', "aria-checked"), String(want === 1));
    }
  });
});

test("with the drawer saved open the page starts open without a slide; the next click slides it shut", async () => {
  await withPage(PAGE, async (page) => {
    await openFresh(page, { drawer: true });
    const start = await page.evaluate(() => ({
      open: document.body.classList.contains("drawer-open"),
      slides: document.getElementById("drawer").getAnimations().length,
      transform: getComputedStyle(document.getElementById("drawer")).transform,
    }));
    assert.deepEqual(start, { open: true, slides: 0, transform: "matrix(1, 0, 0, 1, 0, 0)" });
    assert.equal(await page.getAttribute(".plaque", "aria-expanded"), "true");
    await page.click(".plaque");
    const sliding = await page.evaluate(() =>
      document.getElementById("drawer").getAnimations().map((a) => /** @type {any} */ (a).transitionProperty));
    assert.deepEqual(sliding, ["transform"]);
    await settle(page);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("drawer")).visibility), "hidden");
  });
});

test("typed values: 40 into Drive gives 40 %, 12k into Mid Frequency gives 10 kHz, nonsense changes nothing", async () => {
  await withPage(PAGE, async (page) => {
    await openFresh(page);
    const cases = [
      { id: "drive", text: "40", want: 0.4, label: "Drive" },
      { id: "midfreq", text: "12k", want: 10000, label: "Mid Frequency" },
      { id: "low", text: "loud", want: 0, label: "Low\nGain" },
    ];
    for (const { id, text, want, label } of cases) {
      const c = await centreOf(page, `.label[data-param="${id}"]`);
      await page.mouse.dblclick(c.x, c.y);
      const field = page.locator("input.value-entry");
      assert.equal(await field.getAttribute("aria-label"), (await page.getAttribute(`.knob[data-param="${id}"]`, "aria-label")) + " value");
      await field.fill(text);
      await field.press("Enter");
      assert.equal(await field.count(), 0);
      assert.ok(Math.abs((await valueOf(page, id)) - want) < 1e-4, `${id}: ${await valueOf(page, id)}`);
      await page.mouse.move(5, 5);
      assert.equal(await page.textContent(`.label[data-param="${id}"]`), label);
    }
  });
});

test("bypass from the host drops the lever and darkens the window", async () => {
  await withPage(PAGE, async (page) => {
    await openFresh(page);
    assert.equal(await page.getAttribute('.hit[data-param="bypass"]', "aria-checked"), "true");
    await page.evaluate(() => window.__JUCE__.backend.emitByBackend("__juce__togglebypass", { eventType: "valueChanged", value: true }));
    await page.waitForFunction(() => document.querySelector(".power").classList.contains("bypassed"));
    await settle(page);
    const drawn = await page.evaluate(() => ({
      lever: getComputedStyle(document.querySelector(".lever")).transform,
      glass: getComputedStyle(document.querySelector(".glass")).opacity,
    }));
    assert.deepEqual(drawn, { lever: "matrix(1, 0, 0, 1, 0, 23)", glass: "1" });
    assert.equal(await page.getAttribute('.hit[data-param="bypass"]', "aria-checked"), "false");
  });
});

test("a live label too wide for its box loses tracking, then size, and stays centred on its ink", async () => {
  await withPage(PAGE, async (page) => {
    await openFresh(page, { drawer: true });
    const label = '.label[data-param="lpffreq"]';
    const c = await centreOf(page, '.knob[data-param="lpffreq"]');
    await page.mouse.move(c.x, c.y);
    await page.waitForFunction((s) => document.querySelector(s).classList.contains("live"), label);
    const fitted = () => page.$eval(label, (el) => {
      const e = /** @type {HTMLElement} */ (el);
      return { text: e.textContent, tracking: e.style.letterSpacing, size: parseFloat(e.style.fontSize), width: e.getBoundingClientRect().width };
    });
    // Low-pass at 12 kHz reads "12.0 kHz": a little tracking goes, the size stays.
    const natural = await fitted();
    assert.equal(natural.text, "12.0 kHz");
    assert.ok(parseFloat(natural.tracking) < 0.06 && parseFloat(natural.tracking) > 0, JSON.stringify(natural));
    assert.equal(natural.size, 14.5);
    assert.ok(natural.width <= 64.01, JSON.stringify(natural));
    // A far longer text through the page's own label module: no tracking, a smaller size.
    await page.evaluate(async (s) => {
      const { setText } = await import("/labels.js");
      setText(document.querySelector(s), "20000.0 kHz");
    }, label);
    const long = await fitted();
    assert.equal(long.tracking, "0em");
    assert.ok(long.size < 14.5 && long.size > 8, JSON.stringify(long));
    assert.ok(long.width <= 64.01 && long.width > 60, JSON.stringify(long));
    // The gold ink, found in the screen's pixels, is centred on the label's
    // anchor (body 708.56, 848.38; the page shows body y + 122 + 43, x + 6).
    const anchor = { x: 708.56 + 6, y: 848.38 + 122 + 43 };
    const ink = await inkBox(page, { x: anchor.x - 40, y: anchor.y - 12, width: 80, height: 24 },
      (r, g, b) => r > 150 && g > 120 && r - b > 90);
    assert.ok(ink, "no gold ink");
    assert.ok(Math.abs((ink.x0 + ink.x1) / 2 - anchor.x) <= 1, JSON.stringify(ink));
    assert.ok(Math.abs((ink.y0 + ink.y1) / 2 - anchor.y) <= 1, JSON.stringify(ink));
  });
});
