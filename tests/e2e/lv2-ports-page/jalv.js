// The page in jalv's window (the plug-in's LV2 UI, embedded through suil),
// opened as jalv.html: served through VEMO_UI_URL by file name, it reports
// (report.js) what jalv's ports told it, and whether an edit of its own holds
// while jalv runs blocks.
import { param, ready } from "./vemo.js";
import { history, report, sleep, until } from "./report.js";

async function main() {
  await ready;
  for (const id of ["low", "mid"]) await until(() => param(id).known);

  // jalv was started with Low Gain at +12 dB: its port tells the page.
  await until(() => Math.abs(param("low").value() - 12) < 1e-3);
  report("fromHost", { low: param("low").value() });

  // An edit of the page's own: blocks keep running, nothing takes it back.
  const mid = param("mid");
  const seen = history("mid");
  mid.begin();
  mid.set(-5);
  mid.end();
  await sleep(2000);
  report("edit", { mid: mid.value(), seen });
  document.getElementById("status").textContent = "done";
  report("done", true);
}

main().catch((e) => report("error", String(e && e.stack ? e.stack : e)));
