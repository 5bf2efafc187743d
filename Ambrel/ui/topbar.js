// @ts-check
// Ambrel's top rail: the shared rail module with this product's art and
// measurements. All figures are cut-out pixels of the art unless noted.
import { buildTopbar as buildRail } from "./vemo/vemo-topbar.js";

const rail = {
  src: "assets/rail.webp",
  w: 1497,
  h: 187,
  ax: 748, // the art's mirror axis
  top: 4, // stage y of the art's top edge
  scale: 0.7, // art to stage
  face: 89, // midline of the button faces
  glass: [466, 35, 1028, 147], // display window x0, y0, x1, y1
};

const button = {
  src: "assets/button.webp",
  w: 300,
  h: 305,
  ax: 150, // cap centre
  ay: 152.5,
  body: 298, // visible diameter of the gold bezel
  size: 50, // drawn bezel diameter, stage pixels
};

// Stage pixels: the middle button of each group sits `inner` from the axis.
const groups = { inner: 314, pitch: 64 };

/**
 * Builds Ambrel's top rail into root and resolves to the preset model.
 * @param {HTMLElement} root
 * @param {{ cx: number, ui: Record<string, any> }} options
 */
export function buildTopbar(root, { cx, ui }) {
  return buildRail(root, { cx, ui, name: "Ambrel", rail, button, groups });
}
