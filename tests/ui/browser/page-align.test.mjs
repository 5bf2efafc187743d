// The alignment overlay's findings on the finished control page: the unit is
// symmetric about the crest axis the art itself shows, and the only near
// misses among the page's parts are the two the layout's coordinates make.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage } from "../support/browser.mjs";
import { openFresh } from "../support/page.mjs";

const CREST_AXIS = 823;
const RAIL_BOTTOM = 140; // stage y below which parts belong to the body

/** The overlay's data for the page with the drawer closed or open. */
async function findings(page, drawer) {
  await openFresh(page, { drawer }, "?still&align");
  await page.waitForFunction(() => window.vemoAlign);
  return page.evaluate(() => window.vemoAlign.data());
}

for (const drawer of [false, true]) {
  test(`drawer ${drawer ? "open" : "closed"}: the page mirrors exactly about the crest axis`, async () => {
    await withPage("index.html?still", async (page) => {
      const d = await findings(page, drawer);
      const crest = d.axes.find((a) => a.source === "art" && a.band?.[0] === 120);
      assert.equal(crest?.x, CREST_AXIS, JSON.stringify(d.axes));
      const pairs = d.mirrorPairs.filter((m) => m.axis === CREST_AXIS && m.left.y > RAIL_BOTTOM);
      // The gain knobs' rotors, labels and legends at least.
      assert.ok(pairs.length >= 5, JSON.stringify(pairs));
      assert.deepEqual(pairs.filter((m) => m.flagged), []);
    });
  });
}

test("the only near misses among the unit's parts are those its coordinates make", async () => {
  await withPage("index.html?still", async (page) => {
    const d = await findings(page, false);
    const misses = d.nearMisses
      .filter((n) => n.a.y > RAIL_BOTTOM && n.b.y > RAIL_BOTTOM)
      .map((n) => `${n.a.name} / ${n.b.name}`);
    assert.deepEqual(misses.sort(), [
      // Mid Gain's right legend (823 + 59) and Mix's left one (946.8 - 76 * 0.92).
      'div.legend "+18 dB" / div.legend.ink "0%"',
      // The lever's centre (y 703.5) and the plaque's (y 706.5).
      'img.art.lever[lever.webp] / div.print "Advanced"',
    ]);
  });
});
