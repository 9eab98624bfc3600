// The page's only road to the program: the names of every stage and parameter as the
// program spells them, and the framework's relay states and native-function bindings.
import * as Juce from "./juce/index.js";

export const NUM_EQ_STAGES = 8;
export const NUM_EQ_BANDS = 6;
export const NUM_DISTORTIONS = 8;
export const NUM_SHAPERS = 4;
export const NUM_REVERBS = 2;
export const NUM_PHASERS = 2;
export const NUM_FLANGERS = 2;
export const NUM_FILTERS = 2;
export const NUM_CLIPS = 4;

export const eqId = (stage, suffix) => "eq" + stage + "_" + suffix;
export const eqBandId = (stage, band, suffix) => "eq" + stage + "_b" + band + "_" + suffix;
export const distId = (index, suffix) => "ds" + index + "_" + suffix;
export const shaperId = (index, suffix) => "ws" + index + "_" + suffix;
export const reverbId = (index, suffix) => "rv" + index + "_" + suffix;
export const phaserId = (index, suffix) => "ph" + index + "_" + suffix;
export const flangerId = (index, suffix) => "fl" + index + "_" + suffix;
export const filterId = (index, suffix) => "ft" + index + "_" + suffix;
export const clipId = (index, suffix) => "cl" + index + "_" + suffix;

function stageRecord(kind, prefix, n, shortName, label) {
  return { kind, [prefix]: n, short: shortName, label, toggle: kind + n + "On" };
}

const eqStage = (n) => stageRecord("eq", "eq", n, "EQ " + n, "EQ " + n);
const distStage = (n) => stageRecord("dist", "ds", n, "DIST " + n, "Distortion " + n);
const shaperStage = (n) => stageRecord("shaper", "ws", n, n === 1 ? "SHAPER" : "SHAPER " + n, "Wave Shaper " + n);
const reverbStage = (n) => stageRecord("reverb", "rv", n, n === 1 ? "REVERB" : "REVERB " + n, "Reverb " + n);
const phaserStage = (n) => stageRecord("phaser", "ph", n, "PHASER " + n, "Phaser " + n);
const flangerStage = (n) => stageRecord("flanger", "fl", n, "FLANGER " + n, "Flanger " + n);
const filterStage = (n) => stageRecord("filter", "ft", n, "FILTER " + n, "Filter " + n);
const clipStage = (n) => stageRecord("clip", "cl", n, "CLIP " + n, "Clip Distortion " + n);

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

// Position in this array is the stage id of the chain text and of every native function.
export const STAGES = [
  eqStage(1), distStage(1), eqStage(2), distStage(2), eqStage(3), shaperStage(1), eqStage(4),
  ...range(5, 8).map(eqStage),
  ...range(3, 8).map(distStage),
  ...range(2, 4).map(shaperStage),
  ...range(1, NUM_REVERBS).map(reverbStage),
  ...range(1, NUM_PHASERS).map(phaserStage),
  ...range(1, NUM_FLANGERS).map(flangerStage),
  ...range(1, NUM_FILTERS).map(filterStage),
  ...range(1, NUM_CLIPS).map(clipStage),
];

export const DEFAULT_CHAIN = [0, 1, 2, 3, 4, 5, 6, STAGES.findIndex((s) => s.kind === "reverb")];

const EQ_OWN_FLOATS = ["hp_freq", "lp_freq", "res", "out"];
const EQ_BAND_FLOATS = ["freq", "gain", "q"];
const DIST_FLOATS = ["drive", "bias", "tone", "mix", "out"];
const SHAPER_FLOATS = ["amount", "harmonics", "symmetry", "mix", "out"];
const REVERB_FLOATS = ["size", "decay", "damp", "diffusion", "predelay", "modrate", "moddepth", "width", "lowcut", "highcut", "mix"];
const PHASER_FLOATS = ["rate", "depth", "feedback", "centre", "spread", "mix"];
const FLANGER_FLOATS = ["rate", "depth", "delay", "feedback", "spread", "mix"];
const FILTER_FLOATS = ["cutoff", "resonance", "drive", "envamount", "envattack", "envrelease", "lforate", "lfodepth", "mix"];
const CLIP_FLOATS = ["input", "drive", "tone", "symmetry", "clipfilter", "mix", "shelffreq", "shelfgain", "lpfilter", "output"];

const perInstance = (count, build, suffixes) => range(1, count).flatMap((n) => suffixes.map((s) => build(n, s)));

export const SLIDER_PARAMS = [
  "inputGain", "outputGain", "dryWet", "ceiling",
  ...range(1, NUM_EQ_STAGES).flatMap((e) => [
    ...EQ_OWN_FLOATS.map((s) => eqId(e, s)),
    ...range(1, NUM_EQ_BANDS).flatMap((b) => EQ_BAND_FLOATS.map((s) => eqBandId(e, b, s))),
  ]),
  ...perInstance(NUM_DISTORTIONS, distId, DIST_FLOATS),
  ...perInstance(NUM_SHAPERS, shaperId, SHAPER_FLOATS),
  ...perInstance(NUM_REVERBS, reverbId, REVERB_FLOATS),
  ...perInstance(NUM_PHASERS, phaserId, PHASER_FLOATS),
  ...perInstance(NUM_FLANGERS, flangerId, FLANGER_FLOATS),
  ...perInstance(NUM_FILTERS, filterId, FILTER_FLOATS),
  ...perInstance(NUM_CLIPS, clipId, CLIP_FLOATS),
  "macroCrunch", "macroBody", "macroPunch", "macroSpace",
];

const OVERSAMPLE_CHOICES = ["Off", "2x", "4x", "8x"];
const SHAPER_TYPES = ["Sine Fold", "Chebyshev", "Wave Fold", "Wrap", "Quantize", "Asymmetric", "Screech"];
const PHASER_STAGE_COUNTS = ["2", "4", "6", "8", "12"];
const FILTER_TYPES = ["Low-pass", "High-pass", "Band-pass", "Notch"];
const FILTER_SLOPES = ["12", "24", "30", "36", "48"];
const EQ_SLOPES = ["6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct"];
const EQ_BAND_TYPES = ["Bell", "Low Shelf", "High Shelf", "Notch", "Band Pass"];
const DIST_TYPES = ["Soft Clip", "Hard Clip", "Tube", "Diode", "Tanh", "Fold", "Sine", "Rectify", "Tape", "Bit Crush"];

// Choices travel as indices, so each list must equal the parameter's own, in order.
export const COMBO_CHOICES = Object.fromEntries([
  ["oversample", OVERSAMPLE_CHOICES],
  ...range(1, NUM_SHAPERS).map((n) => [shaperId(n, "type"), SHAPER_TYPES]),
  ...range(1, NUM_PHASERS).map((n) => [phaserId(n, "stages"), PHASER_STAGE_COUNTS]),
  ...range(1, NUM_FILTERS).flatMap((n) => [[filterId(n, "type"), FILTER_TYPES], [filterId(n, "slope"), FILTER_SLOPES]]),
  ...range(1, NUM_EQ_STAGES).flatMap((e) => [
    [eqId(e, "hp_slope"), EQ_SLOPES],
    [eqId(e, "lp_slope"), EQ_SLOPES],
    ...range(1, NUM_EQ_BANDS).map((b) => [eqBandId(e, b, "type"), EQ_BAND_TYPES]),
  ]),
  ...range(1, NUM_DISTORTIONS).map((n) => [distId(n, "type"), DIST_TYPES]),
]);

const stageToggles = (kind) => STAGES.filter((s) => s.kind === kind).map((s) => s.toggle);

export const TOGGLE_PARAMS = [
  "autoGain",
  ...["eq", "dist", "shaper", "reverb", "phaser", "flanger", "filter", "clip"].flatMap(stageToggles),
  ...range(1, NUM_EQ_STAGES).flatMap((e) => [
    eqId(e, "hp_on"),
    eqId(e, "lp_on"),
    ...range(1, NUM_EQ_BANDS).map((b) => eqBandId(e, b, "on")),
  ]),
];

export function hasNativeBackend() {
  const juce = globalThis.window ? window.__JUCE__ : undefined;
  const platform = juce && juce.initialisationData ? juce.initialisationData.__juce__platform : undefined;
  return Array.isArray(platform) && platform.length > 0;
}

const clamp01 = (x) => Math.min(1, Math.max(0, x));

// A state converts through the framework's placeholder range {0..1, skew 1} (and an empty
// choice list) until the program has sent its properties. A value pushed before then would
// reach the parameter as the wrong number, so what is sent waits, in order, until they arrive:
// the latest value only, with a gesture's begin and end around it, so the host never hears a
// value outside its gesture or a begin without its end. A state that already holds the
// program's properties (they name the parameter) is ready at once.
function gateUntilReady(state) {
  let ready = Boolean(state.properties && state.properties.name);
  let waiting = [];
  state.propertiesChangedEvent.addListener(() => {
    ready = true;
    const queued = waiting;
    waiting = [];
    for (const entry of queued) entry.send();
  });
  // Kept short: a later value replaces a waiting last value, a begin right after an end carries
  // the gesture on, an end right after a begin drops an empty gesture.
  return (send, kind = "value") => {
    if (ready) { send(); return; }
    const last = waiting[waiting.length - 1];
    if (last && kind === "value" && last.kind === "value") last.send = send;
    else if (last && ((kind === "begin" && last.kind === "end") || (kind === "end" && last.kind === "begin"))) waiting.pop();
    else waiting.push({ kind, send });
  };
}

export function createBridge() {
  if (!hasNativeBackend()) return null;

  const sliderStates = new Map();
  const comboStates = new Map();
  const toggleStates = new Map();
  const gates = new Map();
  for (const id of SLIDER_PARAMS) {
    const state = Juce.getSliderState(id);
    sliderStates.set(id, state);
    gates.set(id, gateUntilReady(state));
  }
  for (const id of Object.keys(COMBO_CHOICES)) {
    const state = Juce.getComboBoxState(id);
    comboStates.set(id, state);
    gates.set(id, gateUntilReady(state));
  }
  for (const id of TOGGLE_PARAMS) {
    const state = Juce.getToggleState(id);
    toggleStates.set(id, state);
    gates.set(id, gateUntilReady(state));
  }

  function pushParam(name, value, normalised) {
    const whenReady = gates.get(name);
    const slider = sliderStates.get(name);
    if (slider) {
      whenReady(() => {
        if (typeof normalised === "number") {
          slider.setNormalisedValue(clamp01(normalised));
          return;
        }
        const { start, end, skew } = slider.properties;
        const proportion = clamp01((value - start) / (end - start));
        slider.setNormalisedValue(Math.pow(proportion, skew));
      });
      return;
    }
    const combo = comboStates.get(name);
    if (combo) {
      const index = typeof value === "number" ? value : COMBO_CHOICES[name].indexOf(value);
      if (index >= 0) whenReady(() => combo.setChoiceIndex(index));
      return;
    }
    const toggle = toggleStates.get(name);
    if (toggle) {
      const on = Boolean(value);
      whenReady(() => toggle.setValue(on));
    }
  }

  // Host gestures, one per parameter however many of the page's gestures overlap on it: the
  // framework's slider attachment begins the host's gesture on sliderDragStarted and ends it on
  // sliderDragEnded. Switches and choices need none: their attachments make each change a
  // complete gesture.
  const gestureCounts = new Map();
  function beginGesture(name) {
    const slider = sliderStates.get(name);
    if (!slider) return;
    const count = gestureCounts.get(name) || 0;
    gestureCounts.set(name, count + 1);
    if (count === 0) gates.get(name)(() => slider.sliderDragStarted(), "begin");
  }
  function endGesture(name) {
    const count = gestureCounts.get(name) || 0;
    if (count === 0) return;
    if (count > 1) { gestureCounts.set(name, count - 1); return; }
    gestureCounts.delete(name);
    const slider = sliderStates.get(name);
    gates.get(name)(() => slider.sliderDragEnded(), "end");
  }

  const native = (name) => Juce.getNativeFunction(name);
  const setEasyMode = native("setEasyMode");
  const setUpdateCheck = native("setUpdateCheck");

  return {
    sliderStates,
    comboStates,
    toggleStates,
    pushParam,
    beginGesture,
    endGesture,
    getFrame: native("getFrame"),
    getSettings: native("getSettings"),
    setStage: native("setStage"),
    setChain: native("setChain"),
    applyMacros: native("applyMacros"),
    setEasyMode: (on) => setEasyMode(Boolean(on)),
    setUIScale: native("setUIScale"),
    setUpdateCheck: (on) => setUpdateCheck(Boolean(on)),
    loadPreset: native("loadPreset"),
    savePreset: native("savePreset"),
    deletePreset: native("deletePreset"),
  };
}
