// @ts-check
// The parameters the page shows, as the browser-only backend (vemo/vemo-dev.js)
// imitates them outside the plug-in. Inside the plug-in the processor's own
// relays answer and this mirror is not used. Keys are the parameter ids; the
// entry order is the order of the page's initialisation lists.
// Classic script: it must define the global before vemo-dev.js runs.
window.VEMO_PARAMS = {
  sliders: {
    low: { name: "Low Gain", start: -18, end: 18, skew: 1, label: "dB", default: 0 },
    mid: { name: "Mid Gain", start: -18, end: 18, skew: 1, label: "dB", default: 0 },
    midfreq: { name: "Mid Frequency", start: 100, end: 10000, skew: 1, label: "Hz", default: 1000 },
    high: { name: "High Gain", start: -18, end: 18, skew: 1, label: "dB", default: 0 },
    drive: { name: "Drive", start: 0, end: 1, skew: 1, label: "%", default: 0.25 },
    mix: { name: "Mix", start: 0, end: 1, skew: 1, label: "%", default: 1 },
    hpffreq: { name: "High-Pass Frequency", start: 20, end: 500, skew: 1, label: "Hz", default: 80 },
    lpffreq: { name: "Low-Pass Frequency", start: 2000, end: 20000, skew: 1, label: "Hz", default: 12000 },
  },
  toggles: {
    hpf: { name: "High-Pass", default: false },
    lpf: { name: "Low-Pass", default: false },
    bypass: { name: "Bypass", default: false },
  },
  combos: {
    curve: { name: "Curve", choices: ["Gentle", "Bold"], default: 0 },
    mode: { name: "Drive Mode", choices: ["Tape", "Tube", "Sat"], default: 0 },
  },
};
