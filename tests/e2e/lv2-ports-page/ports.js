// The page and an LV2 host's ports, in the plug-in's window hosted through its
// LV2 UI by the framework's LV2 hosting: served through VEMO_UI_URL by file
// name, it reports what it sees (report.js).
import { param, ready } from "./vemo.js";
import { history, report, sleep, until } from "./report.js";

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
