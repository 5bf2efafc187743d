// @ts-check
// The page's model of presets, A/B comparison and undo state. The processor
// owns the presets and the undo history; this mirrors what it reports, works
// out whether the sound differs from the current preset and keeps two A/B
// slots, each a whole sound. It draws nothing: onChange(model) is called
// whenever something a caller shows may have changed.
import { native, param, levels } from "./vemo.js";

/**
 * @typedef {Record<string, number | boolean | string>} Sound
 *   parameter id to stored value: a choice name, a boolean, or a number with
 *   at most four decimals (the form of the processor's preset values)
 * @typedef {{ name: string, category: string, values: Sound }} Preset
 * @typedef {{ side: "A" | "B", A: Sound | null, B: Sound | null }} AB
 * @typedef {{
 *   factory: Preset[], user: Preset[], current: { kind: string, name: string },
 *   keep: string[], version: string, edited: boolean,
 *   canUndo: boolean, canRedo: boolean, ab: AB }} Model
 */

/** Relative tolerance within which a number counts as the preset's own. */
const TOLERANCE = 0.001;

/**
 * @param {unknown} a
 * @param {unknown} b
 */
function differs(a, b) {
  if (typeof a === "number" && typeof b === "number") {
    return Math.abs(a - b) > TOLERANCE * Math.max(1, Math.abs(a), Math.abs(b));
  }
  return a !== b;
}

/** @param {unknown} s */
const isSound = (s) => !!s && typeof s === "object" && !Array.isArray(s);

/**
 * A saved A/B object as a fresh copy; one without a side starts over.
 * @param {any} saved
 * @returns {AB}
 */
function restoreAB(saved) {
  if (!saved || (saved.side !== "A" && saved.side !== "B")) return { side: "A", A: null, B: null };
  return { side: saved.side, A: isSound(saved.A) ? saved.A : null, B: isSound(saved.B) ? saved.B : null };
}

/**
 * @param {{ onChange?: (model: Model) => void, ab?: any }} [options]
 *   onChange is called after every change of the model; ab is the A/B object
 *   saved with the UI state
 */
export function presetModel({ onChange = () => {}, ab } = {}) {
  /** @type {Model} */
  const model = {
    factory: [],
    user: [],
    current: { kind: "factory", name: "Default" },
    keep: ["bypass"],
    version: "",
    edited: false,
    canUndo: false,
    canRedo: false,
    ab: restoreAB(ab),
  };

  const data = window.__JUCE__.initialisationData;
  /** @type {string[]} every parameter id: sliders, then toggles, then combo boxes */
  const allIds = [...(data.__juce__sliders ?? []), ...(data.__juce__toggles ?? []), ...(data.__juce__comboBoxes ?? [])];
  /** @type {string[]} the ids compared and stored; empty until the first list */
  let ids = [];
  /** @type {unknown} */
  let serial;
  let checkQueued = false;

  /** @returns {Sound} the present sound in slot form */
  function values() {
    /** @type {Sound} */
    const sound = {};
    for (const id of ids) {
      const p = param(id);
      const v = p.value();
      if (p.kind === "toggle") sound[id] = !!v;
      else if (p.kind === "choice") sound[id] = p.props.choices[Number(v)];
      else sound[id] = Math.round(Number(v) * 10000) / 10000;
    }
    return sound;
  }

  /** @returns {(Preset & { kind: "factory" | "user" })[]} factory presets, then user presets */
  function list() {
    return [
      ...model.factory.map((p) => ({ ...p, kind: /** @type {const} */ ("factory") })),
      ...model.user.map((p) => ({ ...p, kind: /** @type {const} */ ("user") })),
    ];
  }

  function check() {
    const { kind, name } = model.current;
    const preset = (kind === "user" ? model.user : model.factory).find((p) => p.name === name);
    const stored = preset?.values ?? {};
    const present = values();
    model.edited = !!preset && ids.some((id) => Object.hasOwn(stored, id) && differs(present[id], stored[id]));
    onChange(model);
  }

  // Parameter echoes arrive one by one: check once they have all landed.
  function scheduleCheck() {
    if (checkQueued) return;
    checkQueued = true;
    requestAnimationFrame(() => {
      checkQueued = false;
      check();
    });
  }

  /**
   * Takes a preset list object from the processor; a missing answer changes nothing.
   * @param {any} answer
   */
  function take(answer) {
    if (!answer || typeof answer !== "object") return answer;
    model.factory = Array.isArray(answer.factory) ? answer.factory : [];
    model.user = Array.isArray(answer.user) ? answer.user : [];
    if (answer.current && typeof answer.current === "object") model.current = answer.current;
    model.version = typeof answer.version === "string" ? answer.version : "";
    if (Array.isArray(answer.keep)) model.keep = answer.keep;
    ids = allIds.filter((id) => !model.keep.includes(id));
    scheduleCheck();
    return answer;
  }

  const refresh = () => native.presets().then(take);

  /**
   * @param {string} kind "factory" or "user"
   * @param {string} name
   */
  const load = (kind, name) => native.loadPreset(kind, name).then(take);

  const ready = refresh().then(() => {
    for (const id of allIds) param(id).onChange(scheduleCheck);
  });

  levels((e) => {
    if (!e) return;
    if (!!e.canUndo !== model.canUndo || !!e.canRedo !== model.canRedo) {
      model.canUndo = !!e.canUndo;
      model.canRedo = !!e.canRedo;
      onChange(model);
    }
    // The serial moves when the preset or the whole state changed elsewhere
    // (host programs, state restore, undo of a preset step).
    if (e.preset !== undefined && e.preset !== null && e.preset !== serial) {
      if (serial !== undefined) refresh();
      serial = e.preset;
    }
  });

  return {
    model,
    values,
    list,
    ready,
    refresh,
    load,
    /**
     * Loads the preset d places away in list(), wrapping at both ends; the
     * first one when the current preset is not listed.
     * @param {number} d
     */
    step(d) {
      const all = list();
      const n = all.length;
      if (!n) return Promise.resolve();
      const i = all.findIndex((p) => p.kind === model.current.kind && p.name === model.current.name);
      const target = all[i < 0 ? 0 : (((i + d) % n) + n) % n];
      return load(target.kind, target.name);
    },
    /**
     * Saves the present sound as a user preset.
     * @param {string} name
     * @returns {Promise<string>} the name saved under, "" when nothing was saved
     */
    save(name) {
      return native.savePreset(name).then((answer) => {
        take(answer);
        return answer && typeof answer.saved === "string" ? answer.saved : "";
      });
    },
    /** @param {string} name */
    remove: (name) => native.deletePreset(name).then(take),
    reveal: () => native.revealPresets(),
    reset: () => load("factory", model.factory[0]?.name ?? "Default"),
    /**
     * Stores the present sound on this side and recalls the other side's
     * (one undo step on the processor); a first visit starts as a copy.
     */
    toggleAB() {
      const ab = model.ab;
      const other = ab.side === "A" ? "B" : "A";
      ab[ab.side] = values();
      const recalled = ab[other] ? native.applyValues(ab[other]) : Promise.resolve();
      if (!ab[other]) ab[other] = values();
      ab.side = other;
      onChange(model);
      return recalled;
    },
    /** Copies the present sound into the other slot. */
    copyAB() {
      model.ab[model.ab.side === "A" ? "B" : "A"] = values();
      onChange(model);
    },
    undo: () => native.undo(),
    redo: () => native.redo(),
  };
}
