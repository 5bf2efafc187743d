// @ts-check
// The ADVANCED plaque and the drawer it opens. The drawer's open state is
// part of the page's UI state, so it travels with the host project.
import { saveUiState, tip } from "./vemo/vemo.js";
import { keepOnInk, refitAll } from "./labels.js";

const SVG = "http://www.w3.org/2000/svg";
const SLIDE_MS = 280; // the drawer's slide, as in the style sheet

/**
 * Builds the plaque centred on (x, y) and returns the drawer's switch:
 * setDrawer(open, animate).
 * @param {HTMLElement} parent
 * @param {{ x: number, y: number, ui: Record<string, any> }} o
 * @returns {(open: boolean, animate: boolean) => void}
 */
export function plaque(parent, { x, y, ui }) {
  const body = document.body;
  const print = document.createElement("div");
  print.className = "print";
  Object.assign(print.style, { left: x + "px", top: y + "px" });
  print.dataset.cx = String(x);
  print.dataset.cy = String(y);
  print.textContent = "Advanced";
  const tri = document.createElementNS(SVG, "svg");
  tri.setAttribute("width", "10");
  tri.setAttribute("height", "7");
  tri.setAttribute("viewBox", "0 0 10 7");
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", "M0 0h10L5 7z");
  tri.append(path);
  print.append(tri);
  parent.append(print);
  keepOnInk(print);

  const button = document.createElement("button");
  button.type = "button";
  button.className = "plaque";
  button.setAttribute("aria-label", "Advanced");
  button.setAttribute("aria-controls", "drawer");
  Object.assign(button.style, { left: x - 94 + "px", top: y - 26 + "px", width: "188px", height: "52px" });
  parent.append(button);
  tip(button, "Advanced: high- and low-pass filters, the EQ curve and the drive's character");

  /** @param {boolean} on */
  const pressed = (on) => print.classList.toggle("pressed", on);
  button.addEventListener("pointerdown", (e) => { if (e.button === 0) pressed(true); });
  for (const type of ["pointerup", "pointerleave", "pointercancel"]) button.addEventListener(type, () => pressed(false));
  button.addEventListener("pointerenter", () => print.classList.add("hover"));
  button.addEventListener("pointerleave", () => print.classList.remove("hover"));

  let closing = 0;
  /** @type {(open: boolean, animate: boolean) => void} */
  const setDrawer = (open, animate) => {
    button.setAttribute("aria-expanded", String(open));
    clearTimeout(closing);
    body.classList.toggle("no-anim", !animate);
    if (open) {
      body.classList.add("drawer-out");
      if (!animate) {
        body.classList.add("drawer-open");
        return;
      }
      // Two frames: the drawer is shown in its hidden place before it slides.
      requestAnimationFrame(() => requestAnimationFrame(() => {
        if (button.getAttribute("aria-expanded") !== "true") return;
        body.classList.add("drawer-open");
        refitAll();
      }));
    } else {
      body.classList.remove("drawer-open");
      if (!animate) body.classList.remove("drawer-out");
      else closing = window.setTimeout(() => body.classList.remove("drawer-out"), SLIDE_MS);
    }
  };

  button.addEventListener("click", () => {
    const open = button.getAttribute("aria-expanded") !== "true";
    ui.drawer = open;
    saveUiState(ui);
    setDrawer(open, true);
  });
  return setDrawer;
}
