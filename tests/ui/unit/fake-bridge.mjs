// A small stand-in for the plug-in's bridge, so the page modules run under
// node: window.__JUCE__ with relays that answer their first request (with
// properties, then the value) and native functions that tests supply. Import
// it before any page module. Relays do not echo the page's own changes, like
// the real ones; push() plays a change made by the processor.

// Node notes that the page folder's modules are ES modules by their syntax;
// that note is noise here.
process.removeAllListeners("warning");

const target = new EventTarget();
globalThis.window = globalThis;
globalThis.addEventListener = target.addEventListener.bind(target);
globalThis.removeEventListener = target.removeEventListener.bind(target);
globalThis.dispatchEvent = target.dispatchEvent.bind(target);
globalThis.HTMLElement ??= class HTMLElement {};
globalThis.innerWidth = 1536;
globalThis.innerHeight = 1024;
globalThis.requestAnimationFrame = (fn) => setTimeout(() => fn(performance.now()), 0);

/** Relay properties as the processor reports them, with a starting value. */
export const relays = {
  sliders: {
    low: { start: -18, end: 18, skew: 1, label: "dB", name: "Low Gain", value: 0 },
    midfreq: { start: 100, end: 10000, skew: 1, label: "Hz", name: "Mid Freq", value: 1000 },
    hpffreq: { start: 20, end: 500, skew: 1, label: "Hz", name: "HPF Freq", value: 80 },
    lpffreq: { start: 2000, end: 20000, skew: 1, label: "Hz", name: "LPF Freq", value: 12000 },
    drive: { start: 0, end: 1, skew: 1, label: "%", name: "Drive", value: 0.25 },
    // Ranges this product does not have, for the mapping's other branches.
    amount: { start: 0, end: 200, skew: 1, label: "%", name: "Amount", value: 100 },
    attack: { start: 1, end: 1000, skew: 1, label: "ms", name: "Attack", value: 10 },
    hold: { start: 0.01, end: 2, skew: 1, label: "s", name: "Hold", value: 0.5 },
    curvy: { start: 0, end: 10, skew: 0.5, label: "", name: "Curvy", value: 2.5 },
    ratio: { start: 1, end: 100, skew: 1, label: "", name: "Ratio", value: 10 },
    spread: { start: 1, end: 100, skew: 1, label: "", name: "Spread", value: 10 },
  },
  toggles: {
    hpf: { name: "HPF", value: false },
    bypass: { name: "Bypass", value: false },
  },
  comboBoxes: {
    curve: { name: "Curve", choices: ["Gentle", "Bold"], value: 0 },
    mode: { name: "Mode", choices: ["Tape", "Tube", "Sat"], value: 0 },
    single: { name: "Single", choices: ["Only"], value: 0 },
  },
};

// The development mirror marks "ratio" for the logarithmic taper; "spread",
// with the same range, stays linear.
globalThis.VEMO_PARAMS = { sliders: { ratio: { log: true } } };

/** Native function answers by name; a missing entry answers null. */
export const functions = {};
/** Every native call as [name, ...args], in order. */
export const calls = [];
/** Every relay message from the page as [relay identifier, payload]. */
export const sent = [];

const listeners = new Map();
const deliver = (id, payload) => {
  for (const fn of [...(listeners.get(id) ?? [])]) fn(payload);
};
const later = (fn) => setTimeout(fn, 0);

const relayOf = new Map();
for (const [group, prefix] of [["sliders", "__juce__slider"], ["toggles", "__juce__toggle"], ["comboBoxes", "__juce__comboBox"]]) {
  for (const [name, r] of Object.entries(relays[group])) relayOf.set(prefix + name, r);
}

window.__JUCE__ = {
  initialisationData: {
    __juce__platform: [],
    __juce__functions: ["defaults", "undo", "redo", "getUiState", "setUiState", "setStageSize", "setWindowWidth",
      "vemoLog", "presets", "loadPreset", "savePreset", "deletePreset", "revealPresets", "applyValues", "passKey",
      "keepFocus"],
    __juce__registeredGlobalEventIds: [],
    __juce__sliders: Object.keys(relays.sliders),
    __juce__toggles: Object.keys(relays.toggles),
    __juce__comboBoxes: Object.keys(relays.comboBoxes),
  },
  backend: {
    addEventListener(id, fn) {
      if (!listeners.has(id)) listeners.set(id, []);
      listeners.get(id).push(fn);
      return [id, listeners.get(id).length - 1];
    },
    removeEventListener() {},
    emitEvent(id, payload) {
      if (id === "__juce__invoke") {
        calls.push([payload.name, ...payload.params]);
        const fn = functions[payload.name];
        Promise.resolve(fn ? fn(...payload.params) : null).then((result) =>
          later(() => deliver("__juce__complete", { promiseId: payload.resultId, result: result ?? null })),
        );
        return;
      }
      const relay = relayOf.get(id);
      if (!relay) return;
      sent.push([id, payload]);
      if (payload.eventType === "valueChanged") relay.value = payload.value;
      if (payload.eventType === "requestInitialUpdate") {
        const { value, ...properties } = relay;
        if (id.startsWith("__juce__slider")) Object.assign(properties, { numSteps: 2147483647, interval: 0 });
        later(() => {
          deliver(id, { eventType: "propertiesChanged", ...properties });
          deliver(id, { eventType: "valueChanged", value });
        });
      }
    },
  },
};

/**
 * Plays a value change made by the processor (relay value: sliders plain,
 * toggles boolean, combo boxes index / (count - 1)).
 */
export function push(id, value) {
  for (const prefix of ["__juce__slider", "__juce__toggle", "__juce__comboBox"]) {
    const relay = relayOf.get(prefix + id);
    if (!relay) continue;
    relay.value = value;
    deliver(prefix + id, { eventType: "valueChanged", value });
    return;
  }
  throw new Error("no relay " + id);
}

/** Sends a levels event to the page. */
export function emitLevels(payload) {
  deliver("levels", payload);
}

/** The value the page last sent to a relay (or the processor pushed). */
export function relayValue(id) {
  for (const prefix of ["__juce__slider", "__juce__toggle", "__juce__comboBox"]) {
    const relay = relayOf.get(prefix + id);
    if (relay) return relay.value;
  }
  throw new Error("no relay " + id);
}

/** Waits until timers of zero delay and animation frames queued so far have run. */
export const settle = () => new Promise((done) => setTimeout(done, 20));
