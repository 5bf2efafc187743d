// @ts-check
// Browser-only backend: lets the page run in an ordinary browser by standing
// in for everything the framework's bridge (juce/index.js) reads from
// window.__JUCE__: the initialisation lists, the relays' protocol, the native
// functions and the 30 Hz levels event. Inside the plug-in the framework
// defines window.__JUCE__ before any page script runs, so this script only
// loads the alignment overlay there when asked to.
// Classic script, loaded right after params.js and before any module.
(() => {
  const script = /** @type {HTMLScriptElement | null} */ (document.currentScript);
  // Files next to this script are found from its own address, so pages in
  // other folders (test fixtures) reach the same files.
  const here = script && script.src ? script.src : location.href;
  const query = location.search;

  if (/\balign\b/.test(query)) {
    window.addEventListener("load", () => {
      const overlay = document.createElement("script");
      overlay.type = "module";
      overlay.src = new URL("vemo-align.js", here).href;
      document.head.appendChild(overlay);
    });
  }

  if (window.__JUCE__) return;

  const still = /\bstill\b/.test(query);
  const VERSION = "1.0.0";
  const LEVELS_PERIOD = 1 / 30;
  const FACTORY_KIND = "factory";
  const USER_KIND = "user";
  // The characters the processor strips from a preset name to make it a
  // legal file name, and its length limit in characters.
  const ILLEGAL_NAME_CHARS = /["#@,;:<>*^|?\\/]/g;
  const NAME_LIMIT = 64;

  const P = window.VEMO_PARAMS || {};
  /** @type {Record<string, any>} */ const sliders = P.sliders || {};
  /** @type {Record<string, any>} */ const toggles = P.toggles || {};
  /** @type {Record<string, any>} */ const combos = P.combos || {};
  const ids = [...Object.keys(sliders), ...Object.keys(toggles), ...Object.keys(combos)];

  /** @param {string} id */
  const kindOf = (id) => (id in sliders ? "slider" : id in toggles ? "toggle" : "combo");
  /** @param {string} id */
  const relayId = (id) =>
    ({ slider: "__juce__slider", toggle: "__juce__toggle", combo: "__juce__comboBox" })[kindOf(id)] + id;
  /** @type {Map<string, string>} relay identifier to parameter id */
  const relays = new Map(ids.map((id) => [relayId(id), id]));

  const clamp = (v, lo = 0, hi = 1) => Math.min(hi, Math.max(lo, v));
  /** @param {any} c */
  const comboSteps = (c) => Math.max(1, c.choices.length - 1);

  // ---- browser storage, per page path; every failure is ignored ----
  const uiKey = "vemo-ui-" + location.pathname;
  const presetsKey = "vemo-user-presets-" + location.pathname;
  /** @param {string} key */
  function readStored(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  }
  /** @param {string} key @param {string} text */
  function writeStored(key, text) {
    try {
      localStorage.setItem(key, text);
    } catch {
      // Storage may be full or forbidden; the session keeps its own copy.
    }
  }

  // ---- value conversions ----
  // Relay state: sliders the plain value, toggles a boolean, combos the index
  // divided by (count - 1), as the framework's relays carry them.

  /** A stored value (choice name, boolean, number) to relay state, read the
   * processor's way: numbers clamped, unknown choice names give the first.
   * @param {string} id @param {any} v */
  function toState(id, v) {
    const kind = kindOf(id);
    if (kind === "slider") {
      const s = sliders[id];
      const x = typeof v === "boolean" ? (v ? s.end : s.start) : parseFloat(v);
      return clamp(Number.isFinite(x) ? x : 0, s.start, s.end);
    }
    if (kind === "toggle") return typeof v === "boolean" ? v : parseFloat(v) >= 0.5;
    const c = combos[id];
    const n = comboSteps(c);
    let index;
    if (typeof v === "string") {
      index = Math.max(0, c.choices.findIndex((/** @type {string} */ name) => name.toLowerCase() === v.toLowerCase()));
    } else if (typeof v === "boolean") {
      index = v ? n : 0;
    } else {
      index = clamp(Math.round(Number(v) || 0), 0, n);
    }
    return index / n;
  }

  /** Relay state to the stored-value form of presets.
   * @param {string} id @param {any} v */
  function toStored(id, v) {
    const kind = kindOf(id);
    if (kind === "slider") {
      // Four decimals, halves away from zero, as the processor writes them.
      const r = (Math.sign(v) * Math.round(Math.abs(v) * 10000)) / 10000;
      return r === 0 ? 0 : r;
    }
    if (kind === "toggle") return !!v;
    const c = combos[id];
    return c.choices[Math.round(v * comboSteps(c))] ?? "";
  }

  /** @param {string} id */
  function defaultState(id) {
    const kind = kindOf(id);
    if (kind === "slider") return sliders[id].default;
    if (kind === "toggle") return !!toggles[id].default;
    return (combos[id].default || 0) / comboSteps(combos[id]);
  }

  /** The default on the page's own taper, as the processor reports it.
   * @param {string} id */
  function defaultNorm(id) {
    const kind = kindOf(id);
    if (kind === "toggle") return toggles[id].default ? 1 : 0;
    if (kind === "combo") return (combos[id].default || 0) / comboSteps(combos[id]);
    const { start: s, end: e, skew = 1, label, log } = sliders[id];
    const v = sliders[id].default;
    if (e === s) return 0;
    if (s > 0 && (label === "Hz" || log)) return clamp(Math.log(v / s) / Math.log(e / s));
    return clamp(Math.pow(clamp((v - s) / (e - s)), skew));
  }

  // ---- imitated processor state ----
  /** @type {Record<string, any>} */
  const state = Object.fromEntries(ids.map((id) => [id, defaultState(id)]));
  /** @typedef {{ values: Record<string, any>, preset: boolean }} Snapshot */
  /** @type {Snapshot[]} */ const history = [];
  /** @type {Snapshot[]} */ let redoList = [];
  let gestureOpen = false;
  let gestureRecorded = false;
  let uiText = readStored(uiKey) ?? "";
  let serial = 0;
  /** @type {string[]} */ let keep = ["bypass"];
  /** @type {{ name: string, category: string, values: Record<string, any> }[]} */
  let factory = [];
  let current = { kind: FACTORY_KIND, name: "Default" };

  /** @type {{ name: string, category: string, values: Record<string, any> }[]} */
  let userPresets = [];
  try {
    const list = JSON.parse(readStored(presetsKey) ?? "[]");
    if (Array.isArray(list)) userPresets = list.filter((p) => p && typeof p.name === "string");
  } catch {
    // A damaged stored list counts as no user presets.
  }
  const saveUserPresets = () => writeStored(presetsKey, JSON.stringify(userPresets));

  const factoryLoaded = fetch(new URL("../presets.json", here).href)
    .then((r) => (r.ok ? r.json() : null))
    .catch(() => null)
    .then((list) => {
      if (list && Array.isArray(list.presets)) {
        factory = list.presets.map((/** @type {any} */ p) => ({
          name: String(p?.name ?? ""),
          category: String(p?.category ?? ""),
          values: p && typeof p.values === "object" && p.values ? p.values : {},
        }));
      }
      if (list && Array.isArray(list.keep)) {
        for (const id of list.keep) if (!keep.includes(String(id))) keep = [...keep, String(id)];
      }
      current = { kind: FACTORY_KIND, name: factory[0]?.name ?? "Default" };
    });

  /** A preset object as the processor shows it: every id not kept, from the
   * preset or the default, in stored-value form.
   * @param {{ name: string, category: string, values: Record<string, any> }} p */
  function presetObject(p) {
    /** @type {Record<string, any>} */
    const values = {};
    for (const id of ids) {
      if (keep.includes(id)) continue;
      values[id] = toStored(id, id in p.values ? toState(id, p.values[id]) : defaultState(id));
    }
    return { name: p.name, category: p.category, values };
  }

  function presetList() {
    return {
      factory: factory.map(presetObject),
      user: userPresets.map(presetObject),
      current: { ...current },
      keep: [...keep],
      version: VERSION,
    };
  }

  /** @param {string} kind @param {string} name */
  function setCurrent(kind, name) {
    current = { kind, name };
    serial++;
  }

  // ---- the bridge ----
  /** @type {Map<string, Map<number, Function>>} */
  const listeners = new Map();
  let nextListener = 0;

  /** Delivers an event to the page: each listener on its own zero-delay
   * timer, with its own copy of the payload, as if it had crossed the bridge.
   * @param {string} eventId @param {any} payload */
  function emitByBackend(eventId, payload) {
    const list = listeners.get(eventId);
    if (!list) return;
    const text = JSON.stringify(payload);
    for (const [token, fn] of list) {
      setTimeout(() => {
        if (list.get(token) === fn) fn(text === undefined ? undefined : JSON.parse(text));
      }, 0);
    }
  }

  /** @param {string} id */
  function sendValue(id) {
    emitByBackend(relayId(id), { eventType: "valueChanged", value: state[id] });
  }
  const sendAll = () => ids.forEach(sendValue);

  /** @param {boolean} preset */
  function record(preset) {
    history.push({ values: { ...state }, preset });
    redoList = [];
  }

  /** Writes stored values into the state as one undo step; kept ids are
   * never touched. Nothing changes, nothing is recorded.
   * @param {Record<string, any>} values @param {boolean} fillMissing */
  function applyStored(values, fillMissing) {
    /** @type {Record<string, any>} */
    const next = {};
    for (const id of ids) {
      if (keep.includes(id)) continue;
      if (Object.prototype.hasOwnProperty.call(values, id)) next[id] = toState(id, values[id]);
      else if (fillMissing) next[id] = defaultState(id);
    }
    if (Object.keys(next).some((id) => next[id] !== state[id])) {
      record(true);
      Object.assign(state, next);
    }
    sendAll();
  }

  /** Steps through the history: takes from one list, leaves the present on
   * the other. A preset step moves the serial, as the processor's does.
   * @param {Snapshot[]} from @param {Snapshot[]} to */
  function step(from, to) {
    const snap = from.pop();
    if (!snap) return;
    to.push({ values: { ...state }, preset: snap.preset });
    Object.assign(state, snap.values);
    if (snap.preset) serial++;
    sendAll();
  }

  /** @param {any} name */
  function cleanName(name) {
    const cleaned = String(name ?? "").trim().replace(ILLEGAL_NAME_CHARS, "");
    return Array.from(cleaned).slice(0, NAME_LIMIT).join("").trim();
  }

  /** @type {Record<string, (...args: any[]) => any>} */
  const functions = {
    defaults: () => Object.fromEntries(ids.map((id) => [id, defaultNorm(id)])),
    undo: () => step(history, redoList),
    redo: () => step(redoList, history),
    getUiState: () => uiText,
    setUiState: (text) => {
      uiText = String(text ?? "");
      writeStored(uiKey, uiText);
    },
    setStageSize: () => {},
    setWindowWidth: () => {},
    vemoLog: (message) => console.log("[vemoLog] " + (message == null ? "" : String(message))),
    presets: async () => {
      await factoryLoaded;
      return presetList();
    },
    loadPreset: async (kind, name) => {
      await factoryLoaded;
      const k = String(kind ?? "");
      const n = String(name ?? "");
      const found = (k === FACTORY_KIND ? factory : userPresets).find((p) => p.name === n);
      if (found) {
        applyStored(found.values, true);
        setCurrent(k, found.name);
      }
      return presetList();
    },
    savePreset: async (requested) => {
      await factoryLoaded;
      const name = cleanName(requested);
      if (name === "") return { ...presetList(), saved: "" };
      /** @type {Record<string, any>} */
      const values = {};
      for (const id of ids) if (!keep.includes(id)) values[id] = toStored(id, state[id]);
      userPresets = [...userPresets.filter((p) => p.name !== name), { name, category: "User", values }];
      saveUserPresets();
      setCurrent(USER_KIND, name);
      return { ...presetList(), saved: name };
    },
    deletePreset: async (requested) => {
      await factoryLoaded;
      const name = String(requested ?? "");
      const before = userPresets.length;
      userPresets = userPresets.filter((p) => p.name !== name);
      if (userPresets.length !== before) {
        saveUserPresets();
        if (current.kind === USER_KIND && current.name === name) setCurrent(FACTORY_KIND, factory[0]?.name ?? "Default");
      }
      return presetList();
    },
    revealPresets: () => console.log("[vemo-dev] reveal presets folder"),
    // In the plug-in these go to the host's window.
    passKey: (type, code, modifiers) => console.log(`[vemo-dev] key for the host: ${type} ${code} ${modifiers}`),
    keepFocus: () => {},
    applyValues: (values) => {
      if (values && typeof values === "object" && !Array.isArray(values)) applyStored(values, false);
    },
  };

  /** A native call: the answer (null when empty) comes back as "__juce__complete".
   * @param {{ name: string, params: any[], resultId: number }} call */
  function invoke({ name, params, resultId }) {
    const fn = functions[name];
    Promise.resolve(fn ? fn(...(params || [])) : undefined).then((result) =>
      emitByBackend("__juce__complete", { promiseId: resultId, result: result ?? null }),
    );
  }

  /** @param {string} id @param {any} event */
  function relayEvent(id, event) {
    const kind = kindOf(id);
    switch (event.eventType) {
      case "requestInitialUpdate": {
        let props;
        if (kind === "slider") {
          const { default: _, ...fields } = sliders[id];
          props = { ...fields, numSteps: 2147483647, interval: 0, parameterIndex: -1 };
        } else if (kind === "toggle") {
          props = { name: toggles[id].name, parameterIndex: -1 };
        } else {
          props = { name: combos[id].name, choices: [...combos[id].choices], parameterIndex: -1 };
        }
        emitByBackend(relayId(id), { eventType: "propertiesChanged", ...props });
        sendValue(id);
        break;
      }
      case "sliderDragStarted":
        gestureOpen = true;
        gestureRecorded = false;
        break;
      case "sliderDragEnded":
        gestureOpen = false;
        break;
      case "valueChanged": {
        let value;
        if (kind === "slider") value = Number(event.value);
        else if (kind === "toggle") value = !!event.value;
        else value = Math.round(clamp(Number(event.value) || 0) * comboSteps(combos[id])) / comboSteps(combos[id]);
        if (value === state[id]) break;
        // One snapshot per gesture, or per change outside a gesture; a
        // change that changes nothing is no undo step.
        if (!gestureOpen || !gestureRecorded) record(false);
        if (gestureOpen) gestureRecorded = true;
        state[id] = value;
        break;
      }
    }
  }

  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: [],
      __juce__functions: Object.keys(functions),
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: Object.keys(sliders),
      __juce__toggles: Object.keys(toggles),
      __juce__comboBoxes: Object.keys(combos),
    },
    backend: {
      /** @param {string} eventId @param {Function} fn */
      addEventListener(eventId, fn) {
        if (!listeners.has(eventId)) listeners.set(eventId, new Map());
        const token = nextListener++;
        listeners.get(eventId)?.set(token, fn);
        return [eventId, token];
      },
      /** @param {[string, number]} pair */
      removeEventListener([eventId, token]) {
        listeners.get(eventId)?.delete(token);
      },
      /** From the page. The payload crosses as JSON, as it would to the plug-in.
       * @param {string} eventId @param {any} payload */
      emitEvent(eventId, payload) {
        const event = payload === undefined ? undefined : JSON.parse(JSON.stringify(payload));
        if (eventId === "__juce__invoke" && event) invoke(event);
        else if (relays.has(eventId) && event) relayEvent(/** @type {string} */ (relays.get(eventId)), event);
      },
      emitByBackend,
    },
  };

  // The levels event: an imitated signal that breathes, louder out with more drive.
  let t = 0;
  setInterval(() => {
    t += LEVELS_PERIOD;
    const swell = still ? 0.11 : 0.1 + 0.05 * Math.sin(0.8 * t) + 0.03 * Math.sin(7.3 * t) * Math.random();
    const level = Math.max(0, swell);
    const d = "drive" in state ? state.drive / 10 : 0.3;
    emitByBackend("levels", {
      in: level,
      out: Math.min(1.2, level * (0.9 + 0.8 * d)),
      canUndo: history.length > 0,
      canRedo: redoList.length > 0,
      preset: serial,
    });
  }, 1000 * LEVELS_PERIOD);
})();
