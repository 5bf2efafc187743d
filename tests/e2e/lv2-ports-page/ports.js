// The page and an LV2 host's ports, in the plug-in's window hosted through its
// LV2 UI: served through VEMO_UI_URL by file name, it reports what it sees as
// "E2E <key> <json>" lines in the UI log, which the test reads.
import { log, param, ready } from "./vemo.js";

const report = (key, value) => log("E2E " + key + " " + JSON.stringify(value ?? null));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (test, ms = 10000) => {
  for (const end = performance.now() + ms; performance.now() < end; await sleep(10))
    if (test()) return true;
  return false;
};
// Every value a parameter takes after the page starts listening.
const history = (id) => {
  const seen = [];
  param(id).onChange(() => seen.push(param(id).value()));
  seen.length = 0;
  return seen;
};

async function main() {
  await ready;
  for (const id of ["low", "mid", "hpf"]) await until(() => param(id).known);

  // A drag on Low Gain, as the page's knob sends it: the host's port must
  // follow, and no later block may undo it.
  const low = param("low");
  const lowSeen = history("low");
  low.begin();
  for (const v of [2, 4.5, 7.25]) low.set(v);
  low.end();
  // The processor echoes each value it took: from the last one on, nothing.
  await until(() => lowSeen.filter((v) => Math.abs(v - 7.25) < 1e-4).length >= 2);
  lowSeen.length = 0;
  const midSeen = history("mid");
  const hpfSeen = history("hpf");

  // The host's own edits while the window is open (the test's host reacts to this line).
  report("host-ready", true);
  await until(() => midSeen.length > 0 && hpfSeen.length > 0);
  // Blocks run meanwhile; a second more of them.
  await sleep(1000);
  report("seen", { low: low.value(), lowSeen, mid: param("mid").value(), midSeen, hpf: param("hpf").value(),
                   hpfSeen });
  document.getElementById("status").textContent = "done";
  report("done", true);
}

main().catch((e) => report("error", String(e && e.stack ? e.stack : e)));
