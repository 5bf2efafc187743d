// How long one redraw of a lit rotor takes in Chromium, for the large knob as
// the control page draws it (d 118: size 118 / 0.9853, 240 pixels) and at the
// largest canvas (512 pixels). Each redraw (the per-pixel loop and the put
// into the canvas) is timed on its own by taking the rotor's queued frame
// callback and calling it directly. A report, not a test:
//   node tests/ui/support/measure-lit.mjs [redraws]
import { serve } from "./server.mjs";
import { chromium } from "playwright-core";

const redraws = Number(process.argv[2] ?? 200);
// Redraws before timing starts, so the loop runs compiled.
const warmUp = 20;

const server = await serve();
// The same browser as the tests (browser.mjs), launched here without the test runner.
const chromiumPath = process.env.AMBREL_CHROMIUM ?? "/usr/bin/chromium";
const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage();
  await page.goto(server.url + "test/lit.html");
  await page.waitForFunction(() => "litRotor" in window);
  for (const [label, size] of [["large knob, N = 240", 118 / 0.9853], ["largest, N = 512", 300]]) {
    const ms = await page.evaluate(
      async ({ size, redraws, warmUp }) => {
        const rotor = await window.litRotor(document.getElementById("stage"), "../assets/knob", { cx: 300, cy: 300, size });
        const request = window.requestAnimationFrame;
        let queued = null;
        window.requestAnimationFrame = (fn) => ((queued = fn), 0);
        const times = [];
        for (let i = 0; i < warmUp + redraws; i++) {
          rotor.set(1 + i * 1.37);
          const t0 = performance.now();
          queued(t0);
          const t1 = performance.now();
          if (i >= warmUp) times.push(t1 - t0);
        }
        window.requestAnimationFrame = request;
        return { N: rotor.el.width, times };
      },
      { size, redraws, warmUp },
    );
    const sorted = [...ms.times].sort((a, b) => a - b);
    const median = sorted[sorted.length >> 1];
    const max = sorted[sorted.length - 1];
    // The minimum shows the cost on an idle machine when other work shares it.
    const min = sorted[0];
    console.log(
      `${label} (canvas ${ms.N}): median ${median.toFixed(2)} ms, max ${max.toFixed(2)} ms, ` +
        `min ${min.toFixed(2)} ms over ${sorted.length} redraws`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
