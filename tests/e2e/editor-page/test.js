// Exercises the editor's bridge and reports each answer as one UI log line:
// "E2E <key> <json>". The test reads the log and checks the answers.
import * as Juce from "./index.js";

const call = (name, ...args) => Juce.getNativeFunction(name)(...args);
const report = (key, value) => call("vemoLog", "E2E " + key + " " + JSON.stringify(value ?? null));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const status = (text) => (document.getElementById("status").textContent = text);

const events = [];
window.__JUCE__.backend.addEventListener("levels", (payload) => {
  events.push({ t: performance.now(), payload });
  document.getElementById("levels").textContent = JSON.stringify(payload);
});
const last = () => (events.length ? events[events.length - 1].payload : null);
const nextLevels = async () => {
  const n = events.length;
  while (events.length < n + 2) await sleep(10);
  return last();
};

async function main() {
  status("running");
  report("init", window.__JUCE__.initialisationData);
  report("defaults", await call("defaults", "ignored"));
  report("uiBefore", await call("getUiState"));
  await call("setUiState", '{"size":1.25}');
  report("uiAfter", await call("getUiState"));

  await call("setStageSize", 1551, 1226);
  await call("setWindowWidth", 1080);
  await sleep(700);
  report("window", { width: window.innerWidth, height: window.innerHeight });

  const first = await nextLevels();
  report("presets", await call("presets"));
  report("load", (await call("loadPreset", "factory", "Coconut Kick")).current);
  const afterLoad = await nextLevels();
  await call("undo");
  const afterUndo = await nextLevels();
  await call("redo");
  const afterRedo = await nextLevels();
  report("history", { first, afterLoad, afterUndo, afterRedo });

  const saved = await call("savePreset", "  My/Preset? ");
  report("save", { saved: saved.saved, user: saved.user.map((p) => p.name), current: saved.current });
  const deleted = await call("deletePreset", "MyPreset");
  report("delete", { user: deleted.user.map((p) => p.name), current: deleted.current });
  report("reveal", await call("revealPresets"));
  report("apply", await call("applyValues", { low: 3, mode: "Sat" }));
  report("odd", [await call("setWindowWidth"), await call("loadPreset"), (await call("savePreset", 7)).saved,
                 await call("applyValues", "not an object"), await call("setStageSize", "1551")]);
  await call("setStageSize", 1551, 1226);
  await call("setWindowWidth", 1080);
  await call("deletePreset", 7);

  // A gesture on the drive relay: one undo step that is not a preset step.
  const drive = Juce.getSliderState("drive");
  for (let i = 0; i < 100 && !drive.properties.name; ++i) await sleep(20);
  const before = drive.getNormalisedValue();
  drive.sliderDragStarted();
  drive.setNormalisedValue(0.5);
  drive.setNormalisedValue(0.8);
  drive.sliderDragEnded();
  await sleep(300);
  const beforeUndo = await nextLevels();
  await call("undo");
  await sleep(300);
  const undone = drive.getNormalisedValue();
  const afterDragUndo = await nextLevels();
  await call("redo");
  await sleep(300);
  report("drag", { name: drive.properties.name, before, undone, redone: drive.getNormalisedValue(),
                   serialBefore: beforeUndo.preset, serialAfter: afterDragUndo.preset });

  // The event rate over two seconds.
  const start = events.length;
  const t0 = performance.now();
  await sleep(2000);
  const window2 = events.slice(start);
  report("levels", { count: window2.length, seconds: (performance.now() - t0) / 1000,
                     keys: Object.keys(last()), maxIn: Math.max(...window2.map((e) => e.payload.in)),
                     maxOut: Math.max(...window2.map((e) => e.payload.out)) });
  status("done");
  // The window stays a while: the test takes its picture once "levels" is in
  // the log, and on a loaded machine (ctest in parallel) that takes seconds.
  await sleep(3000);
  report("done", true);
}

const run = () => main().catch((error) => report("error", String(error && error.stack ? error.stack : error)));
run();
// The plug-in keeps its page between openings of the window: each new window
// shows this page again, and the checks run again.
window.__JUCE__.backend.addEventListener("shown", run);
