// What the test pages share: their answers as "E2E <key> <json>" lines in
// the UI log (which the tests read), and waiting for what they check.
import { log, param } from "./vemo.js";

/** @param {string} key @param {any} value */
export const report = (key, value) => log("E2E " + key + " " + JSON.stringify(value ?? null));

/** @param {number} ms */
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls test until it holds or ms pass; resolves to whether it held. */
export const until = async (/** @type {() => boolean} */ test, ms = 10000) => {
  for (const end = performance.now() + ms; performance.now() < end; await sleep(10))
    if (test()) return true;
  return false;
};

/** Every value a parameter takes from now on. @param {string} id */
export const history = (id) => {
  /** @type {any[]} */
  const seen = [];
  param(id).onChange(() => seen.push(param(id).value()));
  seen.length = 0; // onChange calls at once
  return seen;
};
