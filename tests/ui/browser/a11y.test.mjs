// The control page under axe-core's accessibility rules, in each state a
// user can put it in: no serious or critical finding. Colour contrast is
// judged by axe only where text lies on plain colour; the printed labels lie
// on the photographed art, where axe cannot tell the background and lists
// them for review instead (the art's own contrast, not checked here).
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage } from "../support/browser.mjs";
import { openFresh, settle } from "../support/page.mjs";
import { findings } from "../support/axe.mjs";

test("no serious or critical accessibility finding, drawer closed or open, preset list or menu open", () =>
  withPage("index.html?still", async (page) => {
    const states = [
      ["drawer closed", { drawer: false }, null],
      ["drawer open", { drawer: true }, null],
      ["preset list open", { drawer: true }, ".vtb-name"],
      ["menu open", { drawer: false }, 'button[aria-label="Menu"]'],
    ];
    for (const [name, ui, opener] of states) {
      await openFresh(page, ui);
      if (opener) {
        await page.click(opener);
        await page.waitForSelector(".vtb-pop.vtb-in");
        await settle(page);
      }
      assert.deepEqual(await findings(page), [], name);
    }
    // A help bubble shown, and faded again as after any hovering.
    await page.hover('button[aria-label="Save preset"]');
    await page.waitForSelector(".vemo-tip.show");
    assert.deepEqual(await findings(page), [], "help bubble shown");
    await page.mouse.move(3, 3);
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".vemo-tip")).visibility === "hidden");
    assert.deepEqual(await findings(page), [], "help bubble faded");
  }));
