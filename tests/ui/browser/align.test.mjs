// The alignment overlay (vemo/vemo-align.js) on a small fixture stage whose
// art and placements are known (tests/ui/fixtures/align.html describes them).
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage } from "../support/browser.mjs";

const overlayShown = (page) =>
  page.evaluate(() => {
    const el = document.getElementById("vemo-align");
    return !!el && getComputedStyle(el).display !== "none";
  });

const opened = (page) => page.waitForFunction(() => !!document.getElementById("vemo-align"));

const HEADINGS = ["AXES", "ON-AXIS PARTS OFF CENTRE", "MIRROR PAIRS", "MIRRORED COLUMNS", "NEAR MISSES", "UNEVEN RHYTHM"];

test("the overlay waits for the page, G hides and shows it, R prints the report", async () => {
  await withPage("test/align.html?align&hold", async (page, log) => {
    await page.waitForFunction(() => typeof window.vemoAlign === "object");
    await page.waitForTimeout(300);
    assert.equal(await overlayShown(page), false, "nothing before the body is loaded");
    await page.evaluate(() => document.body.classList.add("loaded"));
    await opened(page);
    assert.equal(await overlayShown(page), true);

    await page.keyboard.press("g");
    assert.equal(await overlayShown(page), false);
    await page.focus("#field");
    await page.keyboard.press("g");
    assert.equal(await overlayShown(page), false, "typing in a field is left alone");
    assert.equal(await page.inputValue("#field"), "g");
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("G");
    assert.equal(await overlayShown(page), true);

    const printed = page.waitForEvent("console", (m) => m.text().startsWith("AXES"));
    await page.keyboard.press("r");
    const report = (await printed).text();
    assert.ok(log.includes(report));
    const headings = report.split("\n").filter((line) => HEADINGS.includes(line));
    assert.deepEqual(headings, HEADINGS);
    assert.match(report, /art #sym rows 10\.\.110 \(image x 110\.5/);
  });
});

test("data(): axes, parts, near misses, mirror pairs and rhythm of the fixture", async () => {
  await withPage("test/align.html?align", async (page) => {
    await opened(page);
    const d = await page.evaluate(() => window.vemoAlign.data());
    JSON.stringify(d); // JSON-ready: no cycles, no elements

    assert.deepEqual(d.stage, { width: 800, height: 600, scale: 0.75 });
    assert.deepEqual(
      d.axes.map((a) => [a.source, a.x, a.imageX ?? null]),
      [["stage centre", 400, null], ["art", 260.5, 110.5]],
    );

    const part = (id) => d.parts.find((p) => p.name.startsWith(id + " ") || p.name === id);
    assert.equal(part("div#hidden"), undefined, "a part under the body art is left out");
    assert.deepEqual(part("div#peek").box, { x: 280, y: 350, w: 80, h: 10 }, "cut to what shows above the art");
    assert.deepEqual(part("img#dot1").box, { x: 90, y: 240, w: 20, h: 20 }, "shrunk to its opaque pixels");
    assert.deepEqual([part("div#col3").x, part("div#col3").y], [700, 383]);
    assert.ok(!d.parts.some((p) => p.name.includes("sym") || p.name.startsWith("input")));

    const names = (list, ...keys) => list.map((f) => keys.map((k) => f[k].name.split(/[ []/)[0]));
    assert.deepEqual(names(d.nearMisses, "a", "b"), [["img#dot1", "img#dot2"], ["img#dot2", "img#dot3"]]);
    assert.deepEqual(d.nearMisses.map((n) => [n.dx, n.dy]), [[60, 3], [60, -3]]);

    assert.deepEqual(
      d.mirrorPairs.map((m) => [m.axis, m.left.name.split(" ")[0], m.right.name.split(" ")[0], m.dx, m.dy, m.flagged]),
      [
        [400, "div#left-label", "div#right-label", 0, 0, false],
        [400, "img#ear-l", "img#ear-r", 2.5, 0, true],
      ],
    );
    assert.deepEqual(d.onAxis.map((o) => [o.axis, o.part.name.split(" ")[0], o.dx]), [[400, "div#crest", 3]]);
    assert.deepEqual(
      d.rhythm.map((r) => [r.direction, r.at, r.gaps, r.flagged]),
      [["column", 700, [40, 43], true]],
    );
  });
});

test("the drawing follows a changed image", async () => {
  await withPage("test/align.html?align", async (page) => {
    await opened(page);
    const boxAt = (x) =>
      page.evaluate(
        (left) => [...document.querySelectorAll("#vemo-align rect")].find((r) => r.getAttribute("x") === String(left))?.getAttribute("width"),
        x,
      );
    assert.equal(await boxAt(150), "20");
    await page.evaluate(() => {
      document.getElementById("dot2").src = document.getElementById("ear-l").src;
    });
    await page.waitForFunction(
      () => [...document.querySelectorAll("#vemo-align rect")].some((r) => r.getAttribute("x") === "150" && r.getAttribute("width") === "40"),
    );
  });
});
