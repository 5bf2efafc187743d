// The page runtime against the real processor: served through VEMO_UI_URL by
// file name (so "../juce/index.js" is the framework's bridge), it reports what
// it sees as "E2E <key> <json>" lines in the UI log, which the test reads.
import { knob, levels, log, native, param, ready } from "./vemo.js";

const ids = ["low", "mid", "midfreq", "high", "drive", "mix", "hpf", "hpffreq", "lpf", "lpffreq", "curve",
             "mode", "output", "bypass"];
const report = (key, value) => log("E2E " + key + " " + JSON.stringify(value ?? null));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (test, ms = 5000) => {
  for (const end = performance.now() + ms; performance.now() < end; await sleep(10))
    if (test()) return true;
  return false;
};

let latest = null;
let events = 0;
levels((payload) => {
  latest = payload;
  ++events;
});

async function main() {
  // The browser-only backend must have left the framework's bridge alone: its
  // own lists come from the page's parameter mirror, which has no "output".
  const data = window.__JUCE__.initialisationData;
  report("imitation", { sliders: data.__juce__sliders, functions: data.__juce__functions.length });

  await ready;
  const seen = {};
  for (const id of ids) {
    const p = param(id);
    await until(() => p.known);
    seen[id] = { kind: p.kind, props: p.props, value: p.value(), norm: p.norm(), text: p.format(),
                 defaultNorm: p.defaultNorm() };
  }
  report("params", seen);

  // A drag on a knob element, as the page's knob behaviour sends it: one
  // gesture, so one undo step on the processor.
  const el = document.createElement("div");
  document.body.append(el);
  const drive = knob(el, "drive", { draw: () => {} });
  const before = drive.value();
  drive.begin();
  for (const n of [0.4, 0.55, 0.7, 0.8]) drive.setNorm(n);
  drive.end();
  // The processor echoes each value it took; wait for the last one.
  await until(() => latest && latest.canUndo && Math.abs(drive.value() - 0.8) < 1e-4);
  const during = drive.value();
  const serialBefore = latest.preset;
  await native.undo();
  await until(() => Math.abs(drive.value() - before) < 1e-4);
  const undone = drive.value();
  await native.redo();
  await until(() => Math.abs(drive.value() - during) < 1e-4);
  report("gesture", { before, during, undone, redone: drive.value(), serialBefore, serialAfter: latest.preset,
                      aria: el.getAttribute("aria-valuenow") });

  // A change from the host reaches the page's listeners.
  const heard = [];
  param("mid").onChange(() => heard.push(param("mid").value()));
  param("bypass").onChange(() => heard.push(param("bypass").value()));
  report("host-ready", true);
  await until(() => heard.includes(true) && heard.some((v) => typeof v === "number" && Math.abs(v - 6) < 1e-3),
              10000);
  report("host", { heard, mid: param("mid").value(), bypass: param("bypass").value() });

  const start = events;
  await sleep(2000);
  report("levels", { perSecond: (events - start) / 2, keys: latest ? Object.keys(latest) : [] });
  document.getElementById("status").textContent = "done";
  report("done", true);
}

main().catch((e) => report("error", String(e && e.stack ? e.stack : e)));
