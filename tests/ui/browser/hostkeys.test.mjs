// Keys the page leaves alone go on to the host (in the browser the
// development backend writes each one to the console); the keys it uses stay:
// arrows on a focused knob, its undo keys, typing into a field, Space and
// Enter on a button, Escape closing a pop-up, Tab.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withPage } from "../support/browser.mjs";
import { openFresh, valueOf } from "../support/page.mjs";

const PREFIX = "[vemo-dev] key for the host: ";

test("the page hands on the keys it does not use and keeps the ones it does", async () => {
  await withPage("index.html?still", async (page) => {
    /** @type {string[]} */
    const passed = [];
    page.on("console", (m) => {
      if (m.text().startsWith(PREFIX)) passed.push(m.text().slice(PREFIX.length));
    });
    await openFresh(page, { drawer: false });
    // A marker key the page never uses: once it has arrived, everything
    // pressed before it has been judged.
    let marks = 0;
    const pressed = async (keys) => {
      const start = passed.length;
      for (const key of keys) await page.keyboard.press(key);
      await page.keyboard.press("F9");
      marks += 1;
      await waitFor(() => passed.filter((p) => p === "keyup F9 0").length === marks);
      return passed.slice(start).filter((p) => !p.endsWith(" F9 0"));
    };
    const waitFor = async (fn) => {
      for (let i = 0; i < 200 && !fn(); i++) await new Promise((r) => setTimeout(r, 25));
      assert.ok(fn(), `waited in vain; passed so far: ${passed.join(", ")}`);
    };

    // Nothing focused: everything goes on, releases too, with the modifiers.
    await page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement)?.blur());
    assert.deepEqual(await pressed(["Space", "Control+q", "ArrowUp"]),
      ["keydown Space 0", "keyup Space 0", "keydown KeyQ 2", "keyup KeyQ 2", "keydown ArrowUp 0", "keyup ArrowUp 0"]);

    // A focused knob takes its arrows; the space bar is still the host's.
    const before = await valueOf(page, "low");
    await page.focus('.knob[data-param="low"]');
    assert.deepEqual(await pressed(["ArrowUp", "ArrowUp", "Space"]), ["keydown Space 0", "keyup Space 0"]);
    assert.notEqual(await valueOf(page, "low"), before);

    // The undo keys are the page's.
    assert.deepEqual(await pressed(["Control+z", "Control+Shift+z"]), []);

    // Tab moves the focus; Space and Enter press the focused button.
    assert.deepEqual(await pressed(["Tab", "Shift+Tab"]), []);
    await page.focus(".plaque");
    const drawer = await page.getAttribute(".plaque", "aria-expanded");
    assert.deepEqual(await pressed(["Space"]), []);
    assert.notEqual(await page.getAttribute(".plaque", "aria-expanded"), drawer);

    // Typing a preset's name, and Escape, which ends the typing.
    await page.click('button[aria-label="Save preset"]');
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Preset name");
    assert.deepEqual(await pressed(["a", "Space", "Control+z", "Escape"]), []);

    // Escape closing the preset list is the page's; with nothing open it goes on.
    await page.click('button[aria-label^="Preset: "]');
    await page.waitForFunction(() => document.querySelector('[role="listbox"], [aria-label="Presets"]')?.checkVisibility?.());
    assert.deepEqual(await pressed(["Escape"]), []);
    await page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement)?.blur());
    assert.deepEqual(await pressed(["Escape"]), ["keydown Escape 0", "keyup Escape 0"]);
  });
});
