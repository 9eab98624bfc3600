// The interface: one module in sections, in the order the page starts up (data and tables,
// model, controls, display, display editing, panels, rack, header and views, start-up). Pure
// helpers are exported.
import {
  createBridge, STAGES, DEFAULT_CHAIN, COMBO_CHOICES, SLIDER_PARAMS, TOGGLE_PARAMS,
  NUM_EQ_STAGES, NUM_EQ_BANDS, NUM_DISTORTIONS, NUM_SHAPERS, NUM_REVERBS, NUM_PHASERS,
  NUM_FLANGERS, NUM_FILTERS, NUM_CLIPS,
  eqId, eqBandId, distId, shaperId, reverbId, phaserId, flangerId, filterId, clipId,
} from "./juce-bridge.js";

// ---------------------------------------------------------------------------------------
// Data and tables: the bridge, the float parameter table, defaults and captions.

export const bridge = createBridge();

const upTo = (count) => Array.from({ length: count }, (_, i) => i + 1);

export const EQ_DEFAULTS = [
  { hp: 28, hpSlope: 2, lpOn: false, lp: 20000, lpSlope: 1 },
  { hp: 32, hpSlope: 2, lpOn: true, lp: 16000, lpSlope: 1 },
  { hp: 32, hpSlope: 2, lpOn: true, lp: 14000, lpSlope: 1 },
  { hp: 26, hpSlope: 1, lpOn: true, lp: 18000, lpSlope: 1 },
  ...upTo(4).map(() => ({ hp: 20, hpSlope: 1, lpOn: false, lp: 20000, lpSlope: 1 })),
];
export const BAND_DEFAULT_FREQ = [60, 250, 1000, 4000, 700, 8000];
export const GAINLESS_BAND_TYPES = [3, 4];
export const MACRO_IDS = ["macroCrunch", "macroBody", "macroPunch", "macroSpace"];

// Same rule as the framework's NormalisableRange::setSkewForCentre.
export const skewForCentre = (min, max, centre) => Math.log(0.5) / Math.log((centre - min) / (max - min));

export const PARAMS = {};
function P(id, label, min, max, def, unit, skew = 1) {
  PARAMS[id] = { id, label, min, max, def, unit, skew };
}
function F(id, label, min, max, def, centre) {
  P(id, label, min, max, def, "Hz", skewForCentre(min, max, centre));
}

P("inputGain", "Input", -24, 24, 0, "dB");
P("outputGain", "Output", -24, 24, 0, "dB");
P("dryWet", "Mix", 0, 100, 100, "%");
P("ceiling", "Ceiling", -12, 0, -0.3, "dB");
for (const e of upTo(NUM_EQ_STAGES)) {
  const d = EQ_DEFAULTS[e - 1];
  F(eqId(e, "hp_freq"), "High-pass", 20, 2000, d.hp, 150);
  F(eqId(e, "lp_freq"), "Low-pass", 200, 20000, d.lp, 3000);
  P(eqId(e, "res"), "Res", 0, 100, 0, "%");
  P(eqId(e, "out"), "Out", -24, 24, 0, "dB");
  for (const b of upTo(NUM_EQ_BANDS)) {
    F(eqBandId(e, b, "freq"), "Freq", 20, 20000, BAND_DEFAULT_FREQ[b - 1], 800);
    P(eqBandId(e, b, "gain"), "Gain", -30, 30, 0, "dB");
    P(eqBandId(e, b, "q"), "Q", 0.1, 18, 1, "", 0.35);
  }
}
for (const n of upTo(NUM_DISTORTIONS)) {
  P(distId(n, "drive"), "Drive", 0, 100, n === 1 ? 38 : n === 2 ? 22 : 15, "%");
  P(distId(n, "bias"), "Bias", -100, 100, 0, "%");
  P(distId(n, "tone"), "Tone", -100, 100, 0, "%");
  P(distId(n, "mix"), "Mix", 0, 100, 100, "%");
  P(distId(n, "out"), "Out", -24, 24, 0, "dB");
}
for (const n of upTo(NUM_SHAPERS)) {
  P(shaperId(n, "amount"), "Amount", 0, 100, n === 1 ? 25 : 15, "%");
  P(shaperId(n, "harmonics"), "Harmonics", 0, 100, 50, "%");
  P(shaperId(n, "symmetry"), "Symmetry", -100, 100, 0, "%");
  P(shaperId(n, "mix"), "Mix", 0, 100, 100, "%");
  P(shaperId(n, "out"), "Out", -24, 24, 0, "dB");
}
for (const n of upTo(NUM_REVERBS)) {
  P(reverbId(n, "size"), "Size", 0, 100, 35, "%");
  P(reverbId(n, "decay"), "Decay", 0.1, 10, 1, "s", 0.4);
  P(reverbId(n, "damp"), "Damping", 0, 100, 60, "%");
  P(reverbId(n, "diffusion"), "Diffusion", 0, 100, 50, "%");
  P(reverbId(n, "predelay"), "Pre-delay", 0, 200, 6, "ms", 0.5);
  P(reverbId(n, "modrate"), "Mod Rate", 0.05, 8, 0.5, "Hz", 0.4);
  P(reverbId(n, "moddepth"), "Mod Depth", 0, 100, 0, "%");
  P(reverbId(n, "width"), "Width", 0, 100, 65, "%");
  F(reverbId(n, "lowcut"), "Low Cut", 20, 1000, 200, 200);
  F(reverbId(n, "highcut"), "High Cut", 1000, 20000, 6000, 5000);
  P(reverbId(n, "mix"), "Mix", 0, 100, 12, "%");
}
for (const n of upTo(NUM_PHASERS)) {
  P(phaserId(n, "rate"), "Rate", 0.01, 10, 0.4, "Hz", 0.35);
  P(phaserId(n, "depth"), "Depth", 0, 100, 60, "%");
  P(phaserId(n, "feedback"), "Feedback", -100, 100, 40, "%");
  F(phaserId(n, "centre"), "Centre", 60, 8000, 600, 600);
  P(phaserId(n, "spread"), "Spread", 0, 100, 50, "%");
  P(phaserId(n, "mix"), "Mix", 0, 100, 70, "%");
}
for (const n of upTo(NUM_FLANGERS)) {
  P(flangerId(n, "rate"), "Rate", 0.01, 10, 0.3, "Hz", 0.35);
  P(flangerId(n, "depth"), "Depth", 0, 100, 60, "%");
  P(flangerId(n, "delay"), "Delay", 0.1, 24, 3, "ms", 0.5);
  P(flangerId(n, "feedback"), "Feedback", -100, 100, 50, "%");
  P(flangerId(n, "spread"), "Spread", 0, 100, 50, "%");
  P(flangerId(n, "mix"), "Mix", 0, 100, 50, "%");
}
for (const n of upTo(NUM_FILTERS)) {
  F(filterId(n, "cutoff"), "Cutoff", 20, 20000, 1200, 800);
  P(filterId(n, "resonance"), "Res", 0, 100, 15, "%");
  P(filterId(n, "drive"), "Drive", 0, 100, 0, "%");
  P(filterId(n, "envamount"), "Env", -100, 100, 0, "%");
  P(filterId(n, "envattack"), "Attack", 0.1, 200, 5, "ms", 0.4);
  P(filterId(n, "envrelease"), "Release", 5, 1000, 120, "ms", 0.4);
  P(filterId(n, "lforate"), "LFO Rate", 0.01, 20, 0.5, "Hz", 0.35);
  P(filterId(n, "lfodepth"), "LFO Depth", 0, 100, 0, "%");
  P(filterId(n, "mix"), "Mix", 0, 100, 100, "%");
}
for (const n of upTo(NUM_CLIPS)) {
  P(clipId(n, "input"), "Input Gain", -24, 24, 0, "dB");
  P(clipId(n, "drive"), "Drive", 0, 60, 12, "dB");
  F(clipId(n, "tone"), "Tone", 20, 20000, 120, 1000);
  P(clipId(n, "symmetry"), "Symmetry", -100, 100, 0, "%");
  F(clipId(n, "clipfilter"), "Clip Filter", 20, 20000, 8000, 2000);
  P(clipId(n, "mix"), "Mix", 0, 100, 100, "%");
  F(clipId(n, "shelffreq"), "High Shelving", 1000, 20000, 12000, 6000);
  P(clipId(n, "shelfgain"), "Gain", -30, 30, 0, "dB");
  F(clipId(n, "lpfilter"), "LP Filter", 200, 20000, 20000, 3000);
  P(clipId(n, "output"), "Output Gain", -24, 24, 0, "dB");
}
P("macroCrunch", "Crunch", 0, 100, 35, "%");
P("macroBody", "Body", 0, 100, 50, "%");
P("macroPunch", "Punch", 0, 100, 50, "%");
P("macroSpace", "Space", 0, 100, 0, "%");

export const EASY_NEEDS = [
  { ids: [eqBandId(1, 2, "freq"), eqBandId(1, 2, "q"), eqBandId(1, 2, "gain")], stages: ["eq1"], liveWhenOff: false,
    hint: "EQ 1 is not in the chain" },
  { ids: ["macroCrunch"], stages: ["dist1", "dist2", "shaper1"], liveWhenOff: false,
    hint: "Crunch drives Dist 1, Dist 2 and the Shaper - none of them is in the chain" },
  { ids: ["macroBody"], stages: ["eq1", "eq2"], liveWhenOff: false,
    hint: "Body lifts the low end in EQ 1 and EQ 2 - neither is in the chain" },
  { ids: ["macroPunch"], stages: ["eq3", "shaper1", "dist1", "dist2"], liveWhenOff: false,
    hint: "Punch works on EQ 3, the Shaper and the two distortions - none of them is in the chain" },
  { ids: ["macroSpace"], stages: ["reverb1"], liveWhenOff: true, hint: "Space is the reverb, and it is not in the chain" },
];

export const COMBO_LABELS = { oversample: "Oversampling" };
for (const n of upTo(NUM_DISTORTIONS)) COMBO_LABELS[distId(n, "type")] = "Shape";
for (const n of upTo(NUM_SHAPERS)) COMBO_LABELS[shaperId(n, "type")] = "Shape";
for (const n of upTo(NUM_PHASERS)) COMBO_LABELS[phaserId(n, "stages")] = "Stages";
for (const n of upTo(NUM_FILTERS)) {
  COMBO_LABELS[filterId(n, "type")] = "Type";
  COMBO_LABELS[filterId(n, "slope")] = "Slope dB/oct";
}
for (const e of upTo(NUM_EQ_STAGES)) {
  COMBO_LABELS[eqId(e, "hp_slope")] = "Slope";
  COMBO_LABELS[eqId(e, "lp_slope")] = "Slope";
  for (const b of upTo(NUM_EQ_BANDS)) COMBO_LABELS[eqBandId(e, b, "type")] = "Type";
}

export const TOGGLE_LABELS = { autoGain: "Auto Gain" };
for (const s of STAGES) TOGGLE_LABELS[s.toggle] = s.label;
for (const e of upTo(NUM_EQ_STAGES)) {
  TOGGLE_LABELS[eqId(e, "hp_on")] = "HP";
  TOGGLE_LABELS[eqId(e, "lp_on")] = "LP";
  for (const b of upTo(NUM_EQ_BANDS)) TOGGLE_LABELS[eqBandId(e, b, "on")] = "On";
}

// ---------------------------------------------------------------------------------------
// Model: the page's copy of every value, the control registry, the single write path, the
// text forms of values and the rules that dim or disable controls.

export const values = {};
for (const id of SLIDER_PARAMS) values[id] = PARAMS[id].def;
for (const id of Object.keys(COMBO_CHOICES)) values[id] = 0;
values.oversample = 2;
values[distId(1, "type")] = 2;
for (const n of upTo(NUM_FILTERS)) values[filterId(n, "slope")] = 1;
for (const id of TOGGLE_PARAMS) values[id] = true;
for (const s of STAGES) if (s.kind === "reverb") values[s.toggle] = false;
for (const e of upTo(NUM_EQ_STAGES)) {
  const d = EQ_DEFAULTS[e - 1];
  values[eqId(e, "hp_slope")] = d.hpSlope;
  values[eqId(e, "lp_slope")] = d.lpSlope;
  values[eqId(e, "lp_on")] = d.lpOn;
  for (const b of upTo(NUM_EQ_BANDS)) values[eqBandId(e, b, "on")] = b <= 4;
}

export const controls = {};
export let selectedStage = 0;
export const selectedBand = Object.fromEntries(upTo(NUM_EQ_STAGES).map((e) => [e, 1]));
// The chain order in stage ids; the rack shows it and is the one place that changes it.
export let chainOrder = [...DEFAULT_CHAIN];

export const clamp01 = (x) => Math.min(1, Math.max(0, x));

export function toNorm(entry, value) {
  const proportion = clamp01((value - entry.min) / (entry.max - entry.min));
  return entry.skew === 1 ? proportion : Math.pow(proportion, entry.skew);
}

export function fromNorm(entry, position) {
  const proportion = entry.skew === 1 ? clamp01(position) : Math.pow(clamp01(position), 1 / entry.skew);
  return entry.min + (entry.max - entry.min) * proportion;
}

export function register(id, record) {
  (controls[id] || (controls[id] = [])).push(record);
}

export function updateControls(id, value) {
  for (const record of controls[id] || []) record.update(value);
}

// A control that left the document also ends the gestures it had open (a panel rebuilt
// mid-drag).
export function pruneDetachedControls() {
  for (const id of Object.keys(controls)) {
    const kept = controls[id].filter((record) => record.root.isConnected);
    if (kept.length) controls[id] = kept;
    else delete controls[id];
  }
  endGestures((gesture) => gesture.root !== null && !gesture.root.isConnected);
}

export function setValue(id, value, push = true) {
  if (typeof value === "number" && !Number.isFinite(value)) return;
  values[id] = value;
  updateControls(id, value);
  if (push && bridge) {
    noteSent(id, value);
    bridge.pushParam(id, value, PARAMS[id] ? toNorm(PARAMS[id], value) : undefined);
  }
  if (push && MACRO_IDS.includes(id)) scheduleMacros();
  refreshConditionalStates();
  requestDraw();
}

let macrosPending = false;
export function scheduleMacros() {
  if (!bridge || macrosPending) return;
  macrosPending = true;
  requestAnimationFrame(() => {
    macrosPending = false;
    bridge.applyMacros();
  });
}

// Gestures: the host hears every change the user makes between a begin and an end, one
// gesture per parameter (the bridge merges overlapping ones). A control opens a gesture for
// the ids it moves and ends it on release; a gesture also ends when its control leaves the
// document or the view switches, so the host is never left holding a touch.
const openGestures = new Set();

export function openGesture(ids, root = null, onForcedEnd = null) {
  const gesture = { ids: [...ids], root, onForcedEnd, open: true };
  gesture.end = () => closeGesture(gesture);
  if (bridge) for (const id of gesture.ids) bridge.beginGesture(id);
  openGestures.add(gesture);
  return gesture;
}

function closeGesture(gesture) {
  if (!gesture.open) return;
  gesture.open = false;
  openGestures.delete(gesture);
  if (bridge) for (const id of gesture.ids) bridge.endGesture(id);
}

// A typed value, a reset or a key press: begin, the values, end.
export function asGesture(ids, change) {
  const gesture = openGesture(ids);
  try { change(); } finally { gesture.end(); }
}

// Ends the gestures that match, first letting their controls drop their own drag state.
export function endGestures(matches = () => true) {
  for (const gesture of [...openGestures]) {
    if (!matches(gesture)) continue;
    if (gesture.onForcedEnd) gesture.onForcedEnd();
    closeGesture(gesture);
  }
}

// A burst of wheel notches on one control is one gesture, ended WHEEL_END_MS after the last
// notch, or at once by end() when another gesture on the control begins.
export const WHEEL_END_MS = 300;
export function wheelBurst(root) {
  let gesture = null;
  let timer = 0;
  const end = () => {
    clearTimeout(timer);
    timer = 0;
    const g = gesture;
    gesture = null;
    if (g) g.end();
  };
  return {
    notch(ids, change) {
      if (gesture && gesture.ids.join() !== ids.join()) end();
      if (!gesture) gesture = openGesture(ids, root, () => { clearTimeout(timer); gesture = null; });
      change();
      clearTimeout(timer);
      timer = setTimeout(end, WHEEL_END_MS);
    },
    end,
  };
}

// Echoes: the program answers every value the page sends with the value it stored, some time
// later. A late echo of an earlier value the page sent must not rewind the control, and any
// other value from the program (a host, an undo, a preset) shows at once. Each id keeps the
// values it sent lately, oldest first; echoes come back in the order the values were sent.
const sentValues = new Map();
const SENT_KEEP_MS = 2000;

function noteSent(id, value) {
  const list = sentValues.get(id) || [];
  list.push({ value, at: performance.now() });
  sentValues.set(id, list);
}

// Floats match within a hair of their normalised position or of their own size: the program
// stores 32-bit floats.
function sameValue(id, a, b) {
  if (typeof a !== "number" || typeof b !== "number") return a === b;
  const entry = PARAMS[id];
  if (Math.abs(a - b) <= 1e-6 * Math.max(Math.abs(a), Math.abs(b))) return true;
  return entry ? Math.abs(toNorm(entry, a) - toNorm(entry, b)) <= 1e-5 : false;
}

// The value a relay update from the program should show, or undefined for none. The echo of
// the page's latest value shows that value as the page has it (the program's copy differs by
// its float rounding).
export function echoToShow(id, value) {
  const list = sentValues.get(id);
  if (!list) return value;
  const now = performance.now();
  while (list.length && now - list[0].at > SENT_KEEP_MS) list.shift();
  const newest = list.length - 1;
  if (newest < 0) {
    sentValues.delete(id);
    return value;
  }
  if (sameValue(id, list[newest].value, value)) {
    sentValues.delete(id);
    return sameValue(id, values[id], list[newest].value) ? undefined : list[newest].value;
  }
  for (let i = newest - 1; i >= 0; i--)
    if (sameValue(id, list[i].value, value)) {
      list.splice(0, i + 1);
      return undefined;
    }
  return value;
}

const TYPED_NUMBER = /^([+-]?(?:\d+(?:\.\d+)?|\.\d+))\s*(khz|k|hz|db|ms|s|%)?$/;

export function parseTypedValue(entry, text) {
  const t = String(text).trim().toLowerCase().replace(",", ".");
  if (t === "") return null;
  const m = TYPED_NUMBER.exec(t);
  if (!m) return null;
  let v = Number(m[1]);
  if (!Number.isFinite(v)) return null;
  const unit = m[2] || "";
  if (unit === "k" || unit === "khz") v *= 1000;
  else if (unit === "s" && entry.unit === "ms") v *= 1000;
  else if (unit === "ms" && entry.unit === "s") v /= 1000;
  return Math.min(entry.max, Math.max(entry.min, v));
}

export function formatHz(v) {
  if (v >= 10000) return (v / 1000).toFixed(1) + " kHz";
  if (v >= 1000) return (v / 1000).toFixed(2) + " kHz";
  return v.toFixed(v < 100 ? 1 : 0) + " Hz";
}

export function formatValue(entry, v) {
  switch (entry.unit) {
    case "%": return v.toFixed(0) + "%";
    case "dB": return (v > 0 ? "+" : "") + v.toFixed(1) + " dB";
    case "Hz": return formatHz(v);
    case "s": return v.toFixed(2) + " s";
    case "ms": return v.toFixed(1) + " ms";
    default: return v.toFixed(2);
  }
}

const stageKey = (stage) => stage.toggle.slice(0, -2);

export function stageIsLive(key, liveWhenOff) {
  const id = STAGES.findIndex((s) => stageKey(s) === key);
  if (id < 0) return false;
  return chainOrder.includes(id) && (liveWhenOff || values[STAGES[id].toggle] === true);
}

function markControls(id, className, on) {
  for (const record of controls[id] || []) record.root.classList.toggle(className, on);
}

export function refreshConditionalStates() {
  for (const el of document.querySelectorAll(".panel[data-section]"))
    el.classList.toggle("bypassed", values[el.dataset.section] === false);
  for (const e of upTo(NUM_EQ_STAGES)) {
    const hpOn = values[eqId(e, "hp_on")], lpOn = values[eqId(e, "lp_on")];
    markControls(eqId(e, "hp_freq"), "dimmed", !hpOn);
    markControls(eqId(e, "hp_slope"), "dimmed", !hpOn);
    markControls(eqId(e, "lp_freq"), "dimmed", !lpOn);
    markControls(eqId(e, "lp_slope"), "dimmed", !lpOn);
    const resonant = (hpOn && values[eqId(e, "hp_slope")] > 0) || (lpOn && values[eqId(e, "lp_slope")] > 0);
    markControls(eqId(e, "res"), "dimmed", !resonant);
    for (const b of upTo(NUM_EQ_BANDS)) {
      const on = values[eqBandId(e, b, "on")];
      for (const s of ["freq", "q", "type"]) markControls(eqBandId(e, b, s), "dimmed", !on);
      markControls(eqBandId(e, b, "gain"), "dimmed", !on || GAINLESS_BAND_TYPES.includes(values[eqBandId(e, b, "type")]));
    }
  }
  for (const n of upTo(NUM_DISTORTIONS)) {
    const caption = values[distId(n, "type")] === 9 ? "Crush" : "Drive";
    for (const record of controls[distId(n, "drive")] || []) {
      const label = record.root.querySelector(".knob-label");
      if (label && label.textContent !== caption) label.textContent = caption;
    }
  }
  refreshBandChips();
  for (const block of document.querySelectorAll(".chain-stage[data-stage]")) {
    const id = Number(block.dataset.stage);
    block.classList.toggle("off", values[STAGES[id].toggle] === false);
    block.classList.toggle("selected", id === selectedStage);
  }
  refreshEasyAvailability();
}

export function refreshEasyAvailability() {
  const easy = document.getElementById("easy");
  for (const need of EASY_NEEDS) {
    const live = need.stages.some((key) => stageIsLive(key, need.liveWhenOff));
    for (const id of need.ids)
      for (const record of controls[id] || []) {
        if (!easy || !easy.contains(record.root)) continue;
        record.root.classList.toggle("unavailable", !live);
        record.root.title = live ? "" : need.hint;
      }
  }
}

// Selection and chain order: the rack calls these; the display and panels follow.
export function selectStage(id, tellProgram = true) {
  if (easyMode) return;
  selectedStage = Math.max(0, Math.min(STAGES.length - 1, Math.trunc(id) || 0));
  if (tellProgram && bridge) bridge.setStage(selectedStage);
  buildStagePanel();
  refreshConditionalStates();
  scrollSelectionIntoView();
  requestDraw();
}

// Chain text is filtered, never refused: ids outside 0..31 and repeats dropped, 0 first.
export function parseChainText(text) {
  const out = [0];
  for (const token of String(text === undefined || text === null ? "" : text).split(",")) {
    if (token.trim() === "") continue;
    const m = /^\s*(\d+)/.exec(token);
    const id = m ? parseInt(m[1], 10) : 0;
    if (id >= 0 && id < STAGES.length && !out.includes(id)) out.push(id);
  }
  return out;
}

export function setChainOrder(order) {
  chainOrder = [...order];
  refreshConditionalStates();
}

// ---------------------------------------------------------------------------------------
// Controls: knob, segmented choice, dropdown, toggle, section switch, panel and layout
// builders. Each shows `values`, registers itself and writes only through setValue.

export const ARC_START = 225;
export const ARC_SWEEP = 270;

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const SVG_NS = "http://www.w3.org/2000/svg";

// A press that starts a drag cancels its default (no text selection, no native drag); moves
// still arrive in both WebKitGTK and Chromium. Cancelling also keeps focus where it was, so a
// knob being typed into is committed here as a click elsewhere would.
function cancelPressDefault(ev) {
  ev.preventDefault();
  const focused = document.activeElement;
  if (focused instanceof HTMLInputElement && !ev.currentTarget.contains(focused)) focused.blur();
}

export function polarPoint(cx, cy, r, angle) {
  const a = ((angle - 90) * Math.PI) / 180;
  return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
}

export function arcPath(cx, cy, r, from, to) {
  if (Math.abs(to - from) < 0.01) return "";
  const [x0, y0] = polarPoint(cx, cy, r, from);
  const [x1, y1] = polarPoint(cx, cy, r, to);
  const large = to - from > 180 ? 1 : 0;
  return "M " + x0.toFixed(2) + " " + y0.toFixed(2) + " A " + r + " " + r + " 0 " + large + " 1 " + x1.toFixed(2) + " " + y1.toFixed(2);
}

// Angles of a knob's value arc: [from, to] in degrees, and the pointer's angle.
export function knobAngles(entry, v) {
  const angle = ARC_START + ARC_SWEEP * toNorm(entry, v);
  const bipolar = entry.min < 0 && entry.max > 0;
  const origin = bipolar ? ARC_START + ARC_SWEEP * toNorm(entry, 0) : ARC_START;
  return { angle, from: Math.min(origin, angle), to: Math.max(origin, angle) };
}

// Up is +1, down -1, no usable direction 0. A sideways swipe means nothing, but Shift+wheel
// arrives as sideways movement in some views: then its direction counts.
export function wheelDirection(ev) {
  if (ev.deltaY !== 0) return ev.deltaY > 0 ? -1 : 1;
  if (ev.shiftKey && ev.deltaX !== 0) return ev.deltaX > 0 ? -1 : 1;
  return 0;
}

export function createKnob(id, options = {}) {
  const entry = PARAMS[id];
  const mirrors = (options.mirrors || []).filter((other) => {
    const m = PARAMS[other];
    const same = m && m.min === entry.min && m.max === entry.max && m.skew === entry.skew;
    if (!same) console.warn("knob " + id + " cannot mirror " + other + ": different range");
    return same;
  });
  const held = [id, ...mirrors];
  const current = () => (typeof values[id] === "number" ? values[id] : entry.def);
  const commit = (v) => { for (const target of held) setValue(target, v); };

  const root = el("div", "knob" + (options.big ? " big" : ""));
  root.dataset.param = id;
  const dial = el("div", "knob-dial");
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 64 64");
  const track = document.createElementNS(SVG_NS, "path");
  track.setAttribute("class", "knob-track");
  track.setAttribute("d", arcPath(32, 32, 29, ARC_START, ARC_START + ARC_SWEEP));
  const arc = document.createElementNS(SVG_NS, "path");
  arc.setAttribute("class", "knob-value");
  svg.append(track, arc);
  dial.append(svg, el("div", "knob-face"), el("div", "knob-indicator"));
  const readoutWrap = el("div", "knob-readout-wrap");
  const readout = el("div", "knob-readout");
  const input = el("input", "knob-input");
  input.type = "text";
  input.spellcheck = false;
  readoutWrap.append(readout, input);
  root.append(dial, readoutWrap, el("div", "knob-label", options.label || entry.label));

  function update(v) {
    const { angle, from, to } = knobAngles(entry, v);
    arc.setAttribute("d", arcPath(32, 32, 29, from, to));
    dial.style.setProperty("--rot", (angle - 360).toFixed(2) + "deg");
    readout.textContent = options.format ? options.format(v) : formatValue(entry, v);
  }

  // Every way of moving the knob is a host gesture on its id and its mirrors. The running
  // position of a drag or a wheel burst is the page's own value, which a late echo of an
  // earlier push cannot rewind (echoToShow) and a value from the program moves at once.
  const wheel = wheelBurst(root);
  const step = (delta) => commit(fromNorm(entry, clamp01(toNorm(entry, current()) + delta)));
  const complete = (v) => {
    wheel.end();
    asGesture(held, () => commit(v));
  };

  let drag = null;
  const dropDrag = () => {
    drag = null;
    root.classList.remove("active");
  };
  root.addEventListener("pointerdown", (ev) => {
    if (readoutWrap.contains(ev.target)) return;
    cancelPressDefault(ev);
    if (drag) drag.gesture.end();
    wheel.end();
    drag = { pointerId: ev.pointerId, y: ev.clientY, gesture: openGesture(held, root, dropDrag) };
    try { root.setPointerCapture(ev.pointerId); } catch { /* the view may refuse; moves still come */ }
    root.classList.add("active");
  });
  root.addEventListener("pointermove", (ev) => {
    if (!drag || ev.pointerId !== drag.pointerId) return;
    const delta = (drag.y - ev.clientY) * (ev.shiftKey ? 0.0015 : 0.006);
    drag.y = ev.clientY;
    if (delta !== 0) step(delta);
  });
  const endDrag = (ev) => {
    if (!drag || ev.pointerId !== drag.pointerId) return;
    const { gesture } = drag;
    dropDrag();
    try { root.releasePointerCapture(ev.pointerId); } catch { /* already released */ }
    gesture.end();
  };
  root.addEventListener("pointerup", endDrag);
  root.addEventListener("pointercancel", endDrag);
  root.addEventListener("lostpointercapture", endDrag);

  root.addEventListener("wheel", (ev) => {
    ev.preventDefault();
    const direction = wheelDirection(ev);
    if (direction === 0) return;
    wheel.notch(held, () => step(direction * (ev.shiftKey ? 0.002 : 0.01)));
  }, { passive: false });

  root.addEventListener("dblclick", (ev) => {
    if (readoutWrap.contains(ev.target)) return;
    complete(entry.def);
  });

  // Typing a value over the readout.
  const editing = () => root.classList.contains("editing");
  function leaveEditing() {
    root.classList.remove("editing");
    update(current());
  }
  function commitTyped() {
    if (!editing()) return;
    const v = parseTypedValue(entry, input.value);
    if (v !== null) complete(v);
    leaveEditing();
  }
  readout.addEventListener("click", () => {
    root.classList.add("editing");
    input.value = String(Math.round(current() * 1000) / 1000);
    input.focus();
    input.select();
  });
  input.addEventListener("pointerdown", (ev) => ev.stopPropagation());
  input.addEventListener("keydown", (ev) => {
    ev.stopPropagation();
    if (ev.key === "Enter") { ev.preventDefault(); commitTyped(); }
    else if (ev.key === "Tab") commitTyped();
    else if (ev.key === "Escape") { ev.preventDefault(); if (editing()) leaveEditing(); }
  });
  input.addEventListener("keyup", (ev) => ev.stopPropagation());
  input.addEventListener("blur", commitTyped);

  register(id, { root, update });
  update(current());
  return root;
}

function caption(id, options, table) {
  return options.label || table[id] || id;
}

export function createCombo(id, options = {}) {
  const root = el("div", "combo" + (options.className ? " " + options.className : ""));
  root.dataset.param = id;
  const row = el("div", "combo-options");
  const buttons = COMBO_CHOICES[id].map((text, index) => {
    const button = el("button", "toggle", options.compact ? text.split(" ")[0] : text);
    button.type = "button";
    button.addEventListener("click", () => setValue(id, index));
    row.append(button);
    return button;
  });
  root.append(el("div", "combo-label", caption(id, options, COMBO_LABELS)), row);
  const update = (v) => buttons.forEach((b, i) => b.classList.toggle("on", i === v));
  register(id, { root, update });
  update(values[id]);
  return root;
}

export function createSelect(id, options = {}) {
  const root = el("div", "combo");
  root.dataset.param = id;
  const select = el("select", "field");
  COMBO_CHOICES[id].forEach((text, index) => {
    const option = el("option", "", text);
    option.value = String(index);
    select.append(option);
  });
  select.addEventListener("change", () => setValue(id, parseInt(select.value, 10)));
  root.append(el("div", "combo-label", caption(id, options, COMBO_LABELS)), select);
  const update = (v) => { select.value = String(v); };
  register(id, { root, update });
  update(values[id]);
  return root;
}

export function createToggle(id, label) {
  const root = el("button", "toggle", label || TOGGLE_LABELS[id] || id);
  root.type = "button";
  root.dataset.param = id;
  root.addEventListener("click", () => setValue(id, !values[id]));
  const update = (v) => root.classList.toggle("on", v === true);
  register(id, { root, update });
  update(values[id]);
  return root;
}

export function createSectionSwitch(id) {
  const root = el("button", "section-switch");
  root.type = "button";
  root.setAttribute("aria-label", TOGGLE_LABELS[id] || id);
  root.addEventListener("click", (ev) => {
    ev.stopPropagation();
    setValue(id, !values[id]);
  });
  const update = (v) => root.classList.toggle("on", v === true);
  register(id, { root, update });
  update(values[id]);
  return root;
}

export function panel(title, toggleId, children) {
  const root = el("section", "panel");
  if (toggleId) root.dataset.section = toggleId;
  const head = el("div", "panel-head");
  head.append(el("span", "", title));
  if (toggleId) head.append(createSectionSwitch(toggleId));
  const body = el("div", "panel-body");
  body.append(...children);
  root.append(head, body);
  return root;
}

export function row(className, children) {
  const node = el("div", className);
  node.append(...children);
  return node;
}

export const knobs = (ids) => row("knob-row", ids.map((id) => createKnob(id)));

export function labelledControl(captionText, children) {
  const root = el("div", "combo");
  const options = el("div", "combo-options");
  options.append(...children);
  root.append(el("div", "combo-label", captionText), options);
  return root;
}

export function actionButton(captionText, handler, parent) {
  const button = el("button", "action", captionText);
  button.type = "button";
  button.addEventListener("click", handler);
  if (parent) parent.append(button);
  return button;
}

// ---------------------------------------------------------------------------------------
// Display: the selected stage's picture on one canvas, and the geometry the editing shares.

export let frame = { spectrum: null, curve: null, transfer: null, stage: 0 };

export const MIN_HZ = 20;
export const MAX_HZ = 20000;
export const EQ_DB_RANGE = 30;
export const PIANO_H = 26;
export const GRID_HZ = [30, 50, 100, 200, 300, 500, 1000, 2000, 3000, 5000, 10000, 20000];
export const LABEL_HZ = [[100, "100"], [1000, "1k"], [10000, "10k"]];
export const GRID_DB = [-24, -18, -12, -6, 6, 12, 18, 24];
export const LABEL_DB = [-24, -12, 12, 24];
export const TRANSFER_EXTENT = 1.6;
export const CLIP_INSET = 96;
export const NOTE_NAMES = ["C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F", "G", "G\u266F", "A", "A\u266F", "B"];
const BLACK_KEYS = [1, 3, 6, 8, 10];

export const freqToX = (f, w) => (w * Math.log(Math.min(MAX_HZ, Math.max(MIN_HZ, f)) / MIN_HZ)) / Math.log(1000);
export const xToFreq = (x, w) => MIN_HZ * Math.pow(1000, clamp01(x / w));
export const plotHeight = (h) => Math.max(40, h - PIANO_H);
export const gainToY = (db, ph) => ph * (0.5 - db / (2 * EQ_DB_RANGE));
export const yToGain = (y, ph) => (0.5 - y / ph) * 2 * EQ_DB_RANGE;
export const noteFreq = (n) => 440 * Math.pow(2, (n - 69) / 12);
export const freqNote = (f) => 69 + 12 * Math.log2(f / 440);
export function noteLabel(f) {
  const m = Math.round(freqNote(f));
  return NOTE_NAMES[((m % 12) + 12) % 12] + (Math.floor(m / 12) - 1);
}

const isNumberArray = (a) => Array.isArray(a) && a.length > 0 && a.every((v) => typeof v === "number" && Number.isFinite(v));

export function curveValueAt(curve, f) {
  if (!isNumberArray(curve)) return 0;
  const position = Math.log(Math.min(MAX_HZ, Math.max(MIN_HZ, f)) / MIN_HZ) / Math.log(1000);
  const index = Math.min(curve.length - 1, Math.max(0, Math.round(position * curve.length - 0.5)));
  return curve[index];
}

// One key per semitone from the first note above 20 Hz to the last below 20 kHz.
export function keyboardKeys(w) {
  const slot = w / (12 * Math.log2(1000));
  const keys = [];
  for (let n = Math.ceil(freqNote(MIN_HZ)); n <= Math.floor(freqNote(MAX_HZ)); n++)
    keys.push({ note: n, left: freqToX(noteFreq(n), w) - slot / 2, slot, black: BLACK_KEYS.includes(n % 12), label: noteLabel(noteFreq(n)) });
  return keys;
}

export function decaySpan(decaySeconds, predelayMs) {
  const span = Math.max(0.5, predelayMs / 1000 + 1.15 * decaySeconds);
  return { span, step: span <= 2 ? 0.25 : 1 };
}

// Transfer points in canvas pixels; none unless there are at least two numeric points.
export function transferPoints(transfer, left, top, side) {
  if (!isNumberArray(transfer) || transfer.length < 2) return [];
  const n = transfer.length;
  const map = (v) => side * (v + TRANSFER_EXTENT) / (2 * TRANSFER_EXTENT);
  return transfer.map((out, i) => {
    const input = -TRANSFER_EXTENT + (2 * TRANSFER_EXTENT * i) / (n - 1);
    const clamped = Math.max(-TRANSFER_EXTENT, Math.min(TRANSFER_EXTENT, out));
    return [left + map(input), top + side - map(clamped)];
  });
}

const stageOf = (id) => STAGES[id] || STAGES[0];
const eqIndex = (stage) => stage.eq;

// Handles of EQ e: the switched-on band nodes and both cut triangles.
export function eqHandles(e, w, ph) {
  const bands = [];
  for (const b of upTo(NUM_EQ_BANDS)) {
    if (!values[eqBandId(e, b, "on")]) continue;
    const gainless = GAINLESS_BAND_TYPES.includes(values[eqBandId(e, b, "type")]);
    bands.push({ band: b, gainless, x: freqToX(values[eqBandId(e, b, "freq")], w), y: gainToY(gainless ? 0 : values[eqBandId(e, b, "gain")], ph) });
  }
  const cuts = ["hp", "lp"].map((kind) => ({ kind, on: values[eqId(e, kind + "_on")], x: freqToX(values[eqId(e, kind + "_freq")], w), y: ph - 8 }));
  return { bands, cuts };
}

export function clipHandles(c, w, ph, curve) {
  const num = (suffix) => (typeof values[clipId(c, suffix)] === "number" ? values[clipId(c, suffix)] : PARAMS[clipId(c, suffix)].def);
  const tone = num("tone"), filter = num("clipfilter"), symmetry = num("symmetry");
  const tx = freqToX(tone, w), fx = freqToX(filter, w);
  return [
    { kind: "tone", label: "Tone", x: tx, y: gainToY(curveValueAt(curve, tone), ph) },
    { kind: "clipfilter", label: "Clip Filter", x: fx, y: gainToY(curveValueAt(curve, filter), ph) },
    { kind: "symmetry", label: "Symmetry", x: (tx + fx) / 2, y: ph * (0.5 - (0.35 * symmetry) / 100) },
  ];
}

let drawPending = false;
export function requestDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    drawDisplay();
  });
}

let canvas = null;
let readoutLine = null;

function palette() {
  const style = getComputedStyle(document.documentElement);
  const token = (name, fallback) => style.getPropertyValue(name).trim() || fallback;
  return {
    grid: token("--scope-grid", "#1e1e1c"),
    threshold: token("--scope-threshold", "rgba(217,208,167,.35)"),
    dim: token("--text-dim", "#8d8f77"),
    text: token("--text", "#d9d0a7"),
    level: token("--scope-level", "rgba(168,100,19,.28)"),
    accent: token("--accent", "#ff9600"),
    soft: token("--accent-soft", "rgba(255,150,0,.14)"),
    scope: token("--scope-bg", "#0a0a0a"),
    deep: token("--bg-deep", "#141414"),
    borderLo: token("--border-lo", "#23241c"),
    sunken: token("--panel-sunken", "#161616"),
    bands: upTo(6).map((b) => token("--data-" + b, "#888")),
    data1: token("--data-1", "#4a7a93"),
    font: token("--font", "sans-serif"),
  };
}

export function drawDisplay() {
  if (!canvas) return;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  if (w < 2 || h < 2) return;
  placePanelHole();
  const bw = Math.round(w * 2), bh = Math.round(h * 2);
  if (canvas.width !== bw) canvas.width = bw;
  if (canvas.height !== bh) canvas.height = bh;
  const g = canvas.getContext("2d", { alpha: false });
  const c = palette();
  const stage = stageOf(selectedStage);
  // The backdrop covers every pixel, so it stands for clearing the canvas.
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.drawImage(backdrop(c, stage.kind, w, h), 0, 0);
  g.setTransform(2, 0, 0, 2, 0, 0);
  // A frame is drawn for the stage it was asked for; one for another stage waits its turn.
  const f = frame && frame.stage === selectedStage ? frame : { stage: selectedStage };
  switch (stage.kind) {
    case "eq": {
      // The keyboard is in the backdrop, under the plot, so nothing of the plot may reach it;
      // the marks of the bands come over it.
      g.save();
      g.beginPath();
      g.rect(0, 0, w, h - PIANO_H);
      g.clip();
      drawFrequencyPlot(g, c, w, h, f);
      drawEqHandles(g, c, w, h, eqIndex(stage));
      g.restore();
      drawKeyboardMarks(g, c, w, h, eqIndex(stage));
      break;
    }
    case "filter": drawFrequencyPlot(g, c, w, h, f); break;
    case "clip": drawClip(g, c, w, h, f, stage.cl); break;
    case "reverb": drawDecay(g, c, w, h, stage.rv); break;
    case "phaser": drawSweep(g, c, w, h, "phaser", phaserId, stage.ph); break;
    case "flanger": drawSweep(g, c, w, h, "flanger", flangerId, stage.fl); break;
    default: drawTransfer(g, c, w, h, f.transfer);
  }
}

// What a picture of a kind draws whatever the frame and the values: the scope's ground and its
// inset shading (drawn here rather than by the canvas's style, which would blur the shading
// again under every frame where the web view renders in software) and, for the frequency plots,
// the grid with its labels and the EQ's keyboard. Drawn once per size, kind and palette into a
// layer of the backing store's size, and copied in at every draw.
let backdropLayer = null;
export const forgetBackdrop = () => { backdropLayer = null; };
function backdrop(c, kind, w, h) {
  const plot = kind === "eq" || kind === "filter" || kind === "clip";
  const radius = Math.max(0, (parseFloat(getComputedStyle(canvas).borderTopLeftRadius) || 0) - canvas.clientLeft);
  const key = [plot ? kind === "eq" ? "eq" : "plot" : "plain", w, h, radius, c.scope, c.grid, c.threshold, c.dim, c.text, c.deep, c.borderLo, c.font].join("|");
  if (backdropLayer && backdropLayer.key === key) return backdropLayer.canvas;
  const layer = backdropLayer ? backdropLayer.canvas : document.createElement("canvas");
  layer.width = Math.round(w * 2);
  layer.height = Math.round(h * 2);
  const g = layer.getContext("2d");
  g.setTransform(2, 0, 0, 2, 0, 0);
  g.fillStyle = c.scope;
  g.fillRect(0, 0, w, h);
  // The inset shading, under all that is drawn: the shadow of what lies outside the canvas's
  // rounded inner edge. A shadow's blur is in backing-store pixels, whatever the transform.
  g.save();
  g.shadowColor = "rgba(0, 0, 0, 0.8)";
  g.shadowBlur = 24;
  g.fillStyle = "#000";
  g.beginPath();
  g.rect(-64, -64, w + 128, h + 128);
  g.roundRect(0, 0, w, h, radius);
  g.fill("evenodd");
  g.restore();
  if (plot) drawGrid(g, c, w, plotHeight(h));
  if (kind === "eq") drawKeyboard(g, c, w, h);
  backdropLayer = { key, canvas: layer };
  return layer;
}

// The hole in the display panel's plate layer (style.css): the canvas's border box, its
// rounded corners too, shrunk to whole device pixels so that no edge of the hole falls between
// pixels the canvas does not wholly cover; in the layer's own pixels (the panel's padding box).
// Written only when it changes.
function placePanelHole() {
  const wrap = canvas.parentElement, panelEl = wrap && wrap.closest(".panel");
  if (!panelEl) return;
  const p = panelEl.getBoundingClientRect(), r = wrap.getBoundingClientRect();
  const scale = p.width / panelEl.offsetWidth || 1, dpr = window.devicePixelRatio || 1;
  const inward = (v, up) => (up ? Math.ceil(v * dpr - 1e-3) : Math.floor(v * dpr + 1e-3)) / dpr;
  const x = (v) => (v - p.left) / scale - panelEl.clientLeft, y = (v) => (v - p.top) / scale - panelEl.clientTop;
  const left = x(inward(r.left, true)), top = y(inward(r.top, true));
  const right = x(inward(r.right, false)), bottom = y(inward(r.bottom, false));
  const radius = parseFloat(getComputedStyle(canvas).borderTopLeftRadius) || 0;
  const value = "path(evenodd, \"" + holePath(panelEl.clientWidth, panelEl.clientHeight, left, top, right - left, bottom - top, radius) + "\")";
  if (panelEl.style.getPropertyValue("--hole") !== value) panelEl.style.setProperty("--hole", value);
  // The window's backdrop has a hole there too, in the window's pixels; square, as the panel
  // under the canvas's corners is a flat colour.
  const wl = inward(r.left, true), wt = inward(r.top, true);
  const backdropHole = "path(evenodd, \"" + holePath(window.innerWidth, window.innerHeight, wl, wt, inward(r.right, false) - wl, inward(r.bottom, false) - wt, 0) + "\")";
  if (document.body.style.getPropertyValue("--backdrop-hole") !== backdropHole) document.body.style.setProperty("--backdrop-hole", backdropHole);
}

// A w by h box (and some way past it: its size in whole pixels may cut its last row) with a
// hole at (x, y), hw by hh with corners of radius rad; for the even-odd rule.
export function holePath(w, h, x, y, hw, hh, rad) {
  const n = (v) => String(Math.round(v * 100) / 100);
  const rr = Math.max(0, Math.min(rad, hw / 2, hh / 2));
  const arc = (ex, ey) => (rr ? "A" + n(rr) + " " + n(rr) + " 0 0 1 " + n(ex) + " " + n(ey) : "L" + n(ex) + " " + n(ey));
  return "M-8 -8H" + n(w + 8) + "V" + n(h + 8) + "H-8Z"
    + "M" + n(x + rr) + " " + n(y) + "H" + n(x + hw - rr) + arc(x + hw, y + rr)
    + "V" + n(y + hh - rr) + arc(x + hw - rr, y + hh)
    + "H" + n(x + rr) + arc(x, y + hh - rr)
    + "V" + n(y + rr) + arc(x + rr, y) + "Z";
}

const font = (c, px) => px + "px " + c.font;

function drawGrid(g, c, w, ph) {
  g.lineWidth = 1;
  g.strokeStyle = c.grid;
  g.beginPath();
  for (const f of GRID_HZ) {
    const x = Math.round(freqToX(f, w)) + 0.5;
    g.moveTo(x, 0);
    g.lineTo(x, ph);
  }
  for (const db of GRID_DB) {
    const y = Math.round(gainToY(db, ph)) + 0.5;
    g.moveTo(0, y);
    g.lineTo(w, y);
  }
  g.stroke();
  g.strokeStyle = c.threshold;
  g.beginPath();
  const zero = Math.round(gainToY(0, ph)) + 0.5;
  g.moveTo(0, zero);
  g.lineTo(w, zero);
  g.stroke();
  g.save();
  g.globalAlpha = 0.6;
  g.fillStyle = c.dim;
  g.font = font(c, 8.5);
  for (const [f, text] of LABEL_HZ) g.fillText(text, freqToX(f, w) + 3, ph - 4);
  for (const db of LABEL_DB) g.fillText((db > 0 ? "+" : "") + db, 3, gainToY(db, ph) - 3);
  g.restore();
}

function drawSpectrum(g, c, w, ph, spectrum) {
  if (!isNumberArray(spectrum)) return;
  const n = spectrum.length;
  g.beginPath();
  g.moveTo(0, ph);
  spectrum.forEach((db, i) => g.lineTo((w * (i + 0.5)) / n, ph * (1 - clamp01((db + 90) / 90))));
  g.lineTo(w, ph);
  g.closePath();
  g.fillStyle = c.level;
  g.fill();
}

function drawCurve(g, c, w, ph, curve) {
  if (!isNumberArray(curve)) return;
  const n = curve.length;
  const points = curve.map((db, i) => [(w * (i + 0.5)) / n, gainToY(db, ph)]);
  g.beginPath();
  points.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
  g.strokeStyle = c.accent;
  g.lineWidth = 2;
  g.lineJoin = "round";
  g.stroke();
  const zero = gainToY(0, ph);
  g.lineTo(points[n - 1][0], zero);
  g.lineTo(points[0][0], zero);
  g.closePath();
  g.fillStyle = c.soft;
  g.fill();
}

// Over the backdrop, which holds the grid.
function drawFrequencyPlot(g, c, w, h, f) {
  const ph = plotHeight(h);
  drawSpectrum(g, c, w, ph, f.spectrum);
  drawCurve(g, c, w, ph, f.curve);
}

function drawEqHandles(g, c, w, h, e) {
  const ph = plotHeight(h);
  const { bands, cuts } = eqHandles(e, w, ph);
  for (const cut of cuts) {
    g.globalAlpha = cut.on ? 1 : 0.3;
    g.fillStyle = c.dim;
    g.beginPath();
    g.moveTo(cut.x, cut.y - 6);
    g.lineTo(cut.x + 5, cut.y + 4);
    g.lineTo(cut.x - 5, cut.y + 4);
    g.closePath();
    g.fill();
  }
  g.globalAlpha = 1;
  for (const node of bands) {
    const colour = c.bands[node.band - 1];
    const selected = selectedBand[e] === node.band;
    if (selected) {
      g.save();
      g.globalAlpha = 0.55;
      g.strokeStyle = colour;
      g.lineWidth = 1.5;
      g.beginPath();
      g.arc(node.x, node.y, 11, 0, 2 * Math.PI);
      g.stroke();
      g.restore();
    }
    g.beginPath();
    g.arc(node.x, node.y, selected ? 7 : 6, 0, 2 * Math.PI);
    g.fillStyle = colour;
    g.fill();
    g.lineWidth = 1.5;
    g.strokeStyle = c.scope;
    g.stroke();
    g.beginPath();
    g.arc(node.x, node.y, 2, 0, 2 * Math.PI);
    g.fillStyle = c.scope;
    g.fill();
  }
}

// The keys and their octave numbers; the bands' marks are drawKeyboardMarks's.
function drawKeyboard(g, c, w, h) {
  const top = h - PIANO_H;
  const keys = keyboardKeys(w);
  g.fillStyle = c.scope;
  g.fillRect(0, top, w, PIANO_H);
  g.save();
  g.globalAlpha = 0.62;
  g.fillStyle = c.text;
  for (const k of keys) if (!k.black) g.fillRect(k.left + 0.5, top + 1, k.slot - 1, 24);
  g.restore();
  g.fillStyle = c.deep;
  for (const k of keys) if (k.black) g.fillRect(k.left + 0.18 * k.slot, top + 1, 0.64 * k.slot, PIANO_H * 0.62);
  g.save();
  g.globalAlpha = 0.75;
  g.font = font(c, 7);
  g.textAlign = "center";
  for (const k of keys) if (k.note % 12 === 0) g.fillText(String(Math.floor(k.note / 12) - 1), k.left + k.slot / 2, top + 23);
  g.restore();
  g.fillStyle = c.borderLo;
  g.fillRect(0, top, w, 1);
}

// A mark on the key of each band that is on, the selected band's the full key.
function drawKeyboardMarks(g, c, w, h, e) {
  const top = h - PIANO_H;
  const keys = keyboardKeys(w);
  for (const b of upTo(NUM_EQ_BANDS)) {
    if (!values[eqBandId(e, b, "on")]) continue;
    const note = Math.round(freqNote(values[eqBandId(e, b, "freq")]));
    const key = keys.find((k) => k.note === note);
    if (!key) continue;
    const selected = selectedBand[e] === b;
    g.save();
    g.globalAlpha = selected ? 0.95 : 0.5;
    g.fillStyle = c.bands[b - 1];
    g.fillRect(key.left + 0.5, top + 1, key.slot - 1, selected ? 24 : 4);
    g.restore();
  }
}

function drawTransferCurve(g, points, colour, width) {
  if (points.length < 2) return;
  g.beginPath();
  points.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
  g.strokeStyle = colour;
  g.lineWidth = width;
  g.lineJoin = "round";
  g.stroke();
}

function drawTransfer(g, c, w, h, transfer) {
  const side = Math.min(w, h) - 12;
  if (side <= 0) return;
  const left = (w - side) / 2, top = (h - side) / 2;
  const px = (v) => left + (side * (v + TRANSFER_EXTENT)) / (2 * TRANSFER_EXTENT);
  const py = (v) => top + side * (1 - (v + TRANSFER_EXTENT) / (2 * TRANSFER_EXTENT));
  g.lineWidth = 1;
  g.strokeStyle = c.grid;
  g.beginPath();
  for (const v of [-1, 0, 1]) {
    g.moveTo(px(v), py(-TRANSFER_EXTENT));
    g.lineTo(px(v), py(TRANSFER_EXTENT));
    g.moveTo(px(-TRANSFER_EXTENT), py(v));
    g.lineTo(px(TRANSFER_EXTENT), py(v));
  }
  g.stroke();
  g.save();
  g.setLineDash([3, 4]);
  g.strokeStyle = c.threshold;
  g.beginPath();
  g.moveTo(px(-TRANSFER_EXTENT), py(-TRANSFER_EXTENT));
  g.lineTo(px(TRANSFER_EXTENT), py(TRANSFER_EXTENT));
  g.stroke();
  g.restore();
  drawTransferCurve(g, transferPoints(transfer, left, top, side), c.accent, 2);
  g.save();
  g.globalAlpha = 0.6;
  g.fillStyle = c.dim;
  g.font = font(c, 8.5);
  g.fillText("in", px(TRANSFER_EXTENT) - 14, py(0) - 4);
  g.fillText("out", px(0) + 4, py(TRANSFER_EXTENT) + 11);
  g.restore();
}

function drawClip(g, c, w, h, f, n) {
  drawFrequencyPlot(g, c, w, h, f);
  const ph = plotHeight(h);
  const on = values[clipStageToggle(n)] !== false;
  g.save();
  g.globalAlpha = on ? 1 : 0.4;
  for (const handle of clipHandles(n, w, ph, f.curve)) {
    g.beginPath();
    g.arc(handle.x, handle.y, 5.5, 0, 2 * Math.PI);
    g.fillStyle = c.deep;
    g.fill();
    g.lineWidth = 2;
    g.strokeStyle = c.accent;
    g.stroke();
    g.fillStyle = c.dim;
    g.font = font(c, 8.5);
    g.fillText(handle.label, handle.x + 8, handle.y - 6);
  }
  g.restore();
  const left = w - CLIP_INSET - 14, top = ph - CLIP_INSET - 22;
  g.fillStyle = c.sunken;
  g.fillRect(left, top, CLIP_INSET, CLIP_INSET);
  g.lineWidth = 1;
  g.strokeStyle = c.grid;
  g.strokeRect(left + 0.5, top + 0.5, CLIP_INSET - 1, CLIP_INSET - 1);
  g.save();
  g.globalAlpha = on ? 1 : 0.35;
  drawTransferCurve(g, transferPoints(f.transfer, left, top, CLIP_INSET), c.accent, 1.5);
  g.fillStyle = c.dim;
  g.font = font(c, 8.5);
  g.fillText("clip", left + 5, top + 12);
  g.restore();
}

const clipStageToggle = (n) => "clip" + n + "On";

function drawDecay(g, c, w, h, r) {
  const decay = values[reverbId(r, "decay")], predelay = values[reverbId(r, "predelay")] / 1000;
  const mix = values[reverbId(r, "mix")] / 100;
  const { span, step } = decaySpan(decay, predelay * 1000);
  const x = (t) => 8 + ((w - 16) * t) / span;
  const base = h - 16, top = 12;
  g.lineWidth = 1;
  g.strokeStyle = c.grid;
  g.beginPath();
  for (let t = 0; t <= span + 1e-9; t += step) {
    g.moveTo(Math.round(x(t)) + 0.5, top);
    g.lineTo(Math.round(x(t)) + 0.5, base);
  }
  g.moveTo(8, base + 0.5);
  g.lineTo(w - 8, base + 0.5);
  g.stroke();
  g.strokeStyle = c.text;
  g.lineWidth = 2;
  g.beginPath();
  g.moveTo(x(0), base);
  g.lineTo(x(0), top);
  g.stroke();
  g.save();
  g.globalAlpha = values["reverb" + r + "On"] === false ? 0.3 : 1;
  g.beginPath();
  for (let i = 0; i <= 240; i++) {
    const t = (span * i) / 240;
    const level = t < predelay ? 0 : mix * Math.pow(10, (-3 * (t - predelay)) / decay);
    const y = base - (base - top) * clamp01(level);
    if (i) g.lineTo(x(t), y);
    else g.moveTo(x(t), y);
  }
  g.strokeStyle = c.accent;
  g.lineWidth = 2;
  g.lineJoin = "round";
  g.stroke();
  g.lineTo(x(span), base);
  g.lineTo(x(0), base);
  g.closePath();
  g.fillStyle = c.soft;
  g.fill();
  g.restore();
  g.save();
  g.globalAlpha = 0.65;
  g.fillStyle = c.dim;
  g.font = font(c, 8.5);
  g.fillText("0", x(0) + 3, h - 4);
  g.fillText(span.toFixed(1) + " s", w - 40, h - 4);
  g.restore();
}

function drawSweep(g, c, w, h, kind, idOf, n) {
  const rate = values[idOf(n, "rate")];
  const depth = clamp01(values[idOf(n, "depth")] / 100), spread = clamp01(values[idOf(n, "spread")] / 100);
  const off = values[kind + n + "On"] === false ? 0.3 : 1;
  const mid = h / 2, reach = (h / 2 - 24) * (0.15 + 0.85 * depth);
  g.lineWidth = 1;
  g.strokeStyle = c.grid;
  g.beginPath();
  for (const k of [0.25, 0.5, 0.75]) {
    g.moveTo(0, Math.round(h * k) + 0.5);
    g.lineTo(w, Math.round(h * k) + 0.5);
  }
  g.stroke();
  const trace = (offset, colour, alpha) => {
    g.save();
    g.globalAlpha = alpha * off;
    g.beginPath();
    for (let i = 0; i <= 300; i++) {
      const y = mid - Math.sin(2 * Math.PI * ((2 * i) / 300 + offset)) * reach;
      if (i) g.lineTo((w * i) / 300, y);
      else g.moveTo(0, y);
    }
    g.strokeStyle = colour;
    g.lineWidth = 2;
    g.stroke();
    g.restore();
  };
  trace(0.5 * spread, c.data1, 0.55);
  trace(0, c.accent, 1);
  g.save();
  g.globalAlpha = 0.7;
  g.fillStyle = c.dim;
  g.font = font(c, 9);
  g.fillText(rate.toFixed(2) + " Hz", 8, 16);
  g.fillText("two cycles of the " + kind + " sweep", 8, h - 8);
  g.restore();
}

export function buildDisplayPanel() {
  const wrap = el("div", "display-wrap");
  canvas = el("canvas", "display eq-display");
  readoutLine = el("div", "display-readout");
  wrap.append(canvas, readoutLine);
  const built = panel("Display", null, [wrap]);
  built.id = "display-panel";
  const placeholder = document.getElementById("display-panel");
  if (placeholder) placeholder.replaceWith(built);
  installEqEditing(canvas);
  installClipEditing(canvas);
  // A layout change the page draws nothing for (a panel filled in later, a font arriving)
  // moves or resizes the canvas: the hole beneath it follows before the next paint, the
  // picture at the next frame.
  if (typeof ResizeObserver === "function") {
    const follow = new ResizeObserver(() => {
      if (canvas && canvas.clientWidth >= 2 && canvas.clientHeight >= 2) placePanelHole();
      requestDraw();
    });
    follow.observe(wrap);
    follow.observe(built);
  }
  return built;
}

// ---------------------------------------------------------------------------------------
// Display editing: bands, cuts and clip handles grabbed on the canvas; all through setValue.

// The pointer in the canvas's layout pixels, undoing the page's scaling.
export function canvasPoint(target, ev) {
  const rect = target.getBoundingClientRect();
  return {
    x: ((ev.clientX - rect.left) * target.clientWidth) / (rect.width || 1),
    y: ((ev.clientY - rect.top) * target.clientHeight) / (rect.height || 1),
  };
}

export function lowestFreeBand(e) {
  for (const b of upTo(NUM_EQ_BANDS)) if (!values[eqBandId(e, b, "on")]) return b;
  return 0;
}

// What a point is over on EQ e's display, given the canvas's laid-out size.
export function hitTestEq(e, x, y, w, h, curve) {
  const ph = plotHeight(h);
  if (y > ph) return { kind: "keyboard" };
  const { bands, cuts } = eqHandles(e, w, ph);
  let best = null;
  for (const node of bands) {
    const d = Math.hypot(node.x - x, node.y - y);
    if (d <= 14 && (!best || d < best.d)) best = { d, node };
  }
  if (best) return { kind: "band", band: best.node.band, gainless: best.node.gainless };
  if (y >= ph - 22) {
    let cut = null;
    for (const handle of cuts) {
      const d = Math.abs(handle.x - x);
      if (d <= 12 && (!cut || d < cut.d)) cut = { d, kind: handle.kind };
    }
    if (cut) return { kind: cut.kind };
  }
  const free = lowestFreeBand(e);
  if (free && Math.abs(gainToY(curveValueAt(curve, xToFreq(x, w)), ph) - y) <= 11) return { kind: "curve", band: free };
  return null;
}

export function hitTest(x, y) {
  const stage = stageOf(selectedStage);
  if (stage.kind !== "eq" || !canvas) return null;
  return hitTestEq(stage.eq, x, y, canvas.clientWidth, canvas.clientHeight, currentCurve());
}

const currentCurve = () => (frame && frame.stage === selectedStage ? frame.curve : null);
const clampTo = (entry, v) => Math.min(entry.max, Math.max(entry.min, v));

export function chooseBand(e, b, rebuildAnyway = false) {
  if (selectedBand[e] === b && !rebuildAnyway) return;
  selectedBand[e] = b;
  rebuildBandStrip();
  requestDraw();
}

export function addBandAt(e, freq, gain) {
  const b = lowestFreeBand(e);
  if (!b) return 0;
  const id = (suffix) => eqBandId(e, b, suffix);
  asGesture([id("freq"), id("gain"), id("q")], () => {
    setValue(id("type"), 0);
    setValue(id("freq"), clampTo(PARAMS[id("freq")], freq));
    setValue(id("gain"), Math.max(-EQ_DB_RANGE, Math.min(EQ_DB_RANGE, gain)));
    setValue(id("q"), 1);
    setValue(id("on"), true);
  });
  chooseBand(e, b, true);
  return b;
}

export function removeBand(e, b) {
  setValue(eqBandId(e, b, "on"), false);
  if (selectedBand[e] === b) {
    const still = upTo(NUM_EQ_BANDS).find((i) => values[eqBandId(e, i, "on")]);
    if (still) { chooseBand(e, still); return; }
  }
  rebuildBandStrip();
  requestDraw();
}

function showReadout(freq, gain) {
  if (!readoutLine) return;
  readoutLine.replaceChildren(document.createTextNode(formatHz(freq) + "  "), el("span", "note", noteLabel(freq)));
  if (gain !== undefined && gain !== null)
    readoutLine.append(el("span", "value", "  " + (gain >= 0 ? "+" : "") + gain.toFixed(1) + " dB"));
}

function showReadoutText(text) {
  if (readoutLine) readoutLine.textContent = text;
}

const CURSORS = { band: "grab", curve: "copy", keyboard: "pointer", hp: "ew-resize", lp: "ew-resize" };

// A display drag is a host gesture on each parameter it moves, from the press to the release;
// a forced end (a view switch) drops the hold through onForcedEnd.
function grab(target, ev, hold, onForcedEnd) {
  if (!hold.gesture) hold.gesture = openGesture(hold.ids, null, onForcedEnd);
  try { target.setPointerCapture(ev.pointerId); } catch { /* moves still arrive */ }
  cancelPressDefault(ev);
}

// A display drag ends with its pointer: on release, cancel or a lost capture.
function whenPointerEnds(target, release) {
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) target.addEventListener(type, release);
}

// Ends a display drag's hold and gesture when the event is its pointer's; true when it did.
function releaseHold(target, hold, ev) {
  if (!hold || ev.pointerId !== hold.pointerId) return false;
  try { target.releasePointerCapture(ev.pointerId); } catch { /* already released */ }
  hold.gesture.end();
  return true;
}

export function installEqEditing(target) {
  let hold = null;
  const eqNow = () => (stageOf(selectedStage).kind === "eq" ? stageOf(selectedStage).eq : 0);
  const size = () => ({ w: target.clientWidth, h: target.clientHeight });
  const holdIds = (e, h) => (h.kind !== "band" ? [eqId(e, h.kind + "_freq")]
    : h.gainless ? [eqBandId(e, h.band, "freq")] : [eqBandId(e, h.band, "freq"), eqBandId(e, h.band, "gain")]);
  const qWheel = wheelBurst(null);

  function dragTo(e, p) {
    const { w, h } = size();
    const f = xToFreq(p.x, w);
    const gain = yToGain(p.y, plotHeight(h));
    if (hold.kind === "band") {
      const freqId = eqBandId(e, hold.band, "freq");
      setValue(freqId, clampTo(PARAMS[freqId], f));
      if (!hold.gainless) setValue(eqBandId(e, hold.band, "gain"), Math.max(-EQ_DB_RANGE, Math.min(EQ_DB_RANGE, gain)));
      showReadout(values[freqId], hold.gainless ? null : gain);
    } else {
      const freqId = eqId(e, hold.kind + "_freq");
      setValue(freqId, clampTo(PARAMS[freqId], f));
      showReadout(values[freqId]);
    }
  }

  target.addEventListener("pointerdown", (ev) => {
    const e = eqNow();
    if (!e) return;
    const p = canvasPoint(target, ev);
    const hit = hitTest(p.x, p.y);
    if (!hit) return;
    qWheel.end();
    const { w } = size();
    if (hit.kind === "keyboard") {
      const freqId = eqBandId(e, selectedBand[e], "freq");
      if (!values[eqBandId(e, selectedBand[e], "on")]) return;
      const freq = noteFreq(Math.round(freqNote(xToFreq(p.x, w))));
      asGesture([freqId], () => setValue(freqId, Math.min(MAX_HZ, Math.max(MIN_HZ, freq))));
      return;
    }
    const next = hit.kind === "curve" || hit.kind === "band"
      ? { kind: "band", band: hit.band, gainless: hit.kind === "band" && hit.gainless } : { kind: hit.kind };
    Object.assign(next, { e, pointerId: ev.pointerId, ids: holdIds(e, next) });
    if (hold) hold.gesture.end();
    // The gesture begins before a new band's first values, so the host hears them inside it.
    next.gesture = openGesture(next.ids, null, () => { hold = null; });
    hold = next;
    if (hit.kind === "curve") addBandAt(e, xToFreq(p.x, w), yToGain(p.y, plotHeight(size().h)));
    else if (hit.kind === "band") chooseBand(e, hit.band);
    grab(target, ev, hold);
  });

  target.addEventListener("pointermove", (ev) => {
    const e = eqNow();
    if (!e) { if (!hold) showReadoutText(""); return; }
    const p = canvasPoint(target, ev);
    if (hold && hold.e === e) { dragTo(e, p); return; }
    const hit = hitTest(p.x, p.y);
    target.style.cursor = hit ? CURSORS[hit.kind] : "default";
    const { w, h } = size();
    showReadout(xToFreq(p.x, w), p.y <= plotHeight(h) ? yToGain(p.y, plotHeight(h)) : null);
  });

  whenPointerEnds(target, (ev) => { if (releaseHold(target, hold, ev)) hold = null; });
  target.addEventListener("pointerleave", () => { if (!hold) showReadoutText(""); });

  target.addEventListener("wheel", (ev) => {
    const e = eqNow();
    if (!e) return;
    const p = canvasPoint(target, ev);
    const hit = hitTest(p.x, p.y);
    if (!hit || hit.kind !== "band") return;
    ev.preventDefault();
    const direction = wheelDirection(ev);
    if (direction === 0) return;
    const qId = eqBandId(e, hit.band, "q");
    const step = direction * (ev.shiftKey ? 0.004 : 0.02);
    qWheel.notch([qId], () => setValue(qId, fromNorm(PARAMS[qId], clamp01(toNorm(PARAMS[qId], values[qId]) + step))));
  }, { passive: false });

  target.addEventListener("dblclick", (ev) => {
    const e = eqNow();
    if (!e) return;
    const p = canvasPoint(target, ev);
    const hit = hitTest(p.x, p.y);
    if (!hit) return;
    if (hit.kind === "band") removeBand(e, hit.band);
    else if (hit.kind === "hp" || hit.kind === "lp") {
      const freqId = eqId(e, hit.kind + "_freq");
      asGesture([freqId], () => setValue(freqId, PARAMS[freqId].def));
    }
  });
}

export function hitTestClip(handles, x, y) {
  let best = null;
  for (const handle of handles) {
    const d = Math.hypot(handle.x - x, handle.y - y);
    if (d <= 16 && (!best || d < best.d)) best = { d, kind: handle.kind };
  }
  return best ? best.kind : null;
}

export function installClipEditing(target) {
  let hold = null;
  const clipNow = () => (stageOf(selectedStage).kind === "clip" ? stageOf(selectedStage).cl : 0);
  const geometry = (n) => {
    const w = target.clientWidth, ph = plotHeight(target.clientHeight);
    return { w, ph, handles: clipHandles(n, w, ph, currentCurve()) };
  };

  target.addEventListener("pointerdown", (ev) => {
    const n = clipNow();
    if (!n) return;
    const p = canvasPoint(target, ev);
    const kind = hitTestClip(geometry(n).handles, p.x, p.y);
    if (!kind) return;
    if (hold) hold.gesture.end();
    hold = { n, kind, pointerId: ev.pointerId, ids: [clipId(n, kind)] };
    grab(target, ev, hold, () => { hold = null; });
  });

  target.addEventListener("pointermove", (ev) => {
    const n = clipNow();
    if (!n) return;
    const p = canvasPoint(target, ev);
    const { w, ph, handles } = geometry(n);
    if (hold && hold.n === n) {
      const id = clipId(n, hold.kind);
      if (hold.kind === "symmetry") {
        setValue(id, Math.max(-100, Math.min(100, ((0.5 - p.y / ph) / 0.35) * 100)));
        showReadoutText("Symmetry  " + values[id].toFixed(0) + "%");
      } else {
        setValue(id, clampTo(PARAMS[id], xToFreq(p.x, w)));
        showReadout(values[id]);
      }
      return;
    }
    const over = hitTestClip(handles, p.x, p.y);
    target.style.cursor = over === "symmetry" ? "ns-resize" : over ? "ew-resize" : "default";
    if (!over) showReadout(xToFreq(p.x, w));
  });

  whenPointerEnds(target, (ev) => { if (releaseHold(target, hold, ev)) hold = null; });
}

// ---------------------------------------------------------------------------------------
// Panels: the selected stage's control panel (one layout per kind), an EQ's band strip with
// its chips, and the Output panel.

let stagePanelSlot = null;
let stagePanelStage = -1; // the stage whose panel is on screen
let bandStripSlot = null;

const KIND_PREFIX = { eq: "eq", dist: "ds", shaper: "ws", reverb: "rv", phaser: "ph", flanger: "fl", filter: "ft", clip: "cl" };
export const instanceOf = (stage) => stage[KIND_PREFIX[stage.kind]];

const knob = (id, label) => createKnob(id, label ? { label } : {});

// A group of a panel row: its head first, then its controls; a heading is a caption alone.
// A head "above" stands over the group's controls instead of beside them.
function cutGroup(head, children, above = false) {
  if (above) return row("cut-group head-above", [row("cut-head", head), row("cut-controls", children)]);
  return row("cut-group", [row("cut-head", head), ...children]);
}
const heading = (text) => [labelledControl(text, [el("span")])];

function cutFilterGroup(e, side, title, caption) {
  const head = [el("span", "combo-label", title), createSectionSwitch(eqId(e, side + "_on"))];
  return cutGroup(head, [
    knob(eqId(e, side + "_freq"), caption),
    createCombo(eqId(e, side + "_slope"), { label: "Slope dB/oct", compact: true }),
  ]);
}

function eqContent(e) {
  return [
    row("knob-row", [
      cutFilterGroup(e, "hp", "High-pass", "HP"),
      cutFilterGroup(e, "lp", "Low-pass", "LP"),
      knob(eqId(e, "res"), "Resonance"),
      knob(eqId(e, "out"), "Stage Out"),
    ]),
    bandStrip(e),
  ];
}

const SUFFIXES = {
  dist: ["drive", "bias", "tone", "mix", "out"],
  shaper: ["amount", "harmonics", "symmetry", "mix", "out"],
  phaser: ["rate", "depth", "feedback", "centre", "spread", "mix"],
  flanger: ["rate", "depth", "delay", "feedback", "spread", "mix"],
};

function stageContent(stage) {
  const n = instanceOf(stage);
  switch (stage.kind) {
    case "eq": return eqContent(n);
    case "dist":
      return [createCombo(distId(n, "type"), { label: "Shape", className: "shape-options" }), knobs(SUFFIXES.dist.map((s) => distId(n, s)))];
    case "shaper":
      return [createCombo(shaperId(n, "type"), { label: "Shape", className: "shape-options" }), knobs(SUFFIXES.shaper.map((s) => shaperId(n, s)))];
    case "clip": {
      const c = (s) => knob(clipId(n, s));
      // In signal order: what feeds the circuit, the circuit, what follows it.
      return [row("knob-row", [
        cutGroup(heading("Into the circuit"), [c("input"), c("drive")], true),
        cutGroup(heading("The clip circuit"), [c("tone"), c("symmetry"), c("clipfilter"), c("mix")], true),
        cutGroup(heading("On the way out"), [c("shelffreq"), c("shelfgain"), c("lpfilter"), c("output")], true),
      ])];
    }
    case "filter": {
      const f = (s) => knob(filterId(n, s));
      return [row("knob-row", [
        cutGroup([createCombo(filterId(n, "type"), { label: "Type" })],
          [f("cutoff"), f("resonance"), f("drive"), createCombo(filterId(n, "slope"), { label: "Slope dB/oct", compact: true })], true),
        cutGroup(heading("Followed by the kick"), [f("envamount"), f("envattack"), f("envrelease")], true),
        cutGroup(heading("Swept"), [f("lforate"), f("lfodepth"), f("mix")], true),
      ])];
    }
    case "reverb": {
      const r = (list) => knobs(list.map((s) => reverbId(n, s)));
      return [r(["size", "decay", "damp", "diffusion", "predelay"]), r(["modrate", "moddepth", "width", "lowcut", "highcut", "mix"])];
    }
    case "phaser":
      return [createCombo(phaserId(n, "stages"), { label: "Stages" }), knobs(SUFFIXES.phaser.map((s) => phaserId(n, s)))];
    case "flanger":
      return [knobs(SUFFIXES.flanger.map((s) => flangerId(n, s)))];
    default: return [];
  }
}

export function stagePanelFor(id) {
  const stage = STAGES[id] || STAGES[0];
  const built = panel(stage.label, stage.toggle, stageContent(stage));
  built.classList.add("stage-panel", "stage-" + stage.kind);
  return built;
}

export function buildStagePanel() {
  const grid = document.getElementById("grid");
  if (!grid) return;
  const next = stagePanelFor(selectedStage);
  if (stagePanelSlot && stagePanelSlot.isConnected) stagePanelSlot.replaceWith(next);
  else grid.prepend(next);
  stagePanelSlot = next;
  stagePanelStage = selectedStage;
  pruneDetachedControls();
}

export function globalPanel() {
  return panel("Output", null, [
    row("knob-row", [knob("inputGain", "Input"), knob("dryWet", "Mix"), knob("outputGain", "Output"), knob("ceiling", "Ceiling")]),
    createCombo("oversample", { label: "Oversampling" }),
    row("toggle-row", [createToggle("autoGain", "Auto Gain")]),
  ]);
}

function bandChip(e, b) {
  const chip = el("button", "band-chip band-" + b);
  chip.type = "button";
  chip.dataset.band = String(b);
  chip.append(el("span", "band-dot"), el("span", "band-number", String(b)));
  chip.addEventListener("click", () => {
    const onId = eqBandId(e, b, "on");
    const wasOff = values[onId] !== true;
    if (wasOff) setValue(onId, true);
    chooseBand(e, b, wasOff);
    refreshBandChips();
  });
  return chip;
}

export function bandStrip(e) {
  const b = selectedBand[e];
  const on = values[eqBandId(e, b, "on")] === true;
  const strip = el("div", "band-strip" + (on ? "" : " band-off"));
  strip.dataset.eq = String(e);
  const chips = row("band-chips", upTo(NUM_EQ_BANDS).map((i) => bandChip(e, i)));
  const remove = actionButton("Remove", () => {
    removeBand(e, b);
    refreshBandChips();
  });
  remove.classList.add("band-remove");
  remove.title = "Take this band out of the EQ";
  remove.disabled = !on;
  strip.append(
    labelledControl("Band", [chips]),
    createSelect(eqBandId(e, b, "type"), { label: "Type" }),
    knob(eqBandId(e, b, "freq"), "Freq"),
    knob(eqBandId(e, b, "gain"), "Gain"),
    knob(eqBandId(e, b, "q"), "Q"),
    remove,
  );
  if (e === 1) {
    // The simplified view's three knobs, so what they do to EQ 1 is seen here too.
    const linked = labelledControl("Bands 2 + 3", ["freq", "q", "gain"].map((s) =>
      createKnob(eqBandId(1, 2, s), { label: s === "q" ? "Q" : s[0].toUpperCase() + s.slice(1), mirrors: [eqBandId(1, 3, s)] })));
    linked.classList.add("linked-group");
    strip.append(el("div", "strip-divider"), linked);
  }
  bandStripSlot = strip;
  return strip;
}

export function rebuildBandStrip() {
  const stage = STAGES[selectedStage];
  if (!bandStripSlot || !bandStripSlot.isConnected || !stage || stage.kind !== "eq") return;
  const old = bandStripSlot;
  old.replaceWith(bandStrip(stage.eq));
  pruneDetachedControls();
  refreshConditionalStates();
}

export function refreshBandChips() {
  const stage = stageOf(selectedStage);
  if (stage.kind !== "eq") return;
  for (const chip of document.querySelectorAll(".band-chips .band-chip")) {
    const b = Number(chip.dataset.band);
    chip.classList.toggle("on", values[eqBandId(stage.eq, b, "on")] === true);
    chip.classList.toggle("selected", selectedBand[stage.eq] === b);
  }
}

// ---------------------------------------------------------------------------------------
// Rack: the chain drawn top to bottom, its menus, dragging and its own scroll bar. It keeps
// the page's chain order and sends the whole order after every change.

export const PINNED_STAGE = 0;
export const STAGE_KINDS = {
  filter: "Filter", eq: "Equaliser", dist: "Distortion", clip: "Clip Distortion",
  shaper: "Wave Shaper", reverb: "Reverb", phaser: "Phaser", flanger: "Flanger",
};
export const STAGE_TYPES = [
  ["eq", "EQ"], ["dist", "Distortion"], ["clip", "Clip Distortion"], ["shaper", "Wave Shaper"],
  ["reverb", "Reverb"], ["phaser", "Phaser"], ["flanger", "Flanger"],
];
const PINNED_TIP = "The first EQ stays - the simplified view\u2019s knobs move its bands";

let openMenu = null;
let chainDrag = null;
let chainRow = null;
let chainScroll = null;
let chainThumb = null;

// Answers the page does not use still must not end as unhandled rejections.
const quietly = (promise) => { if (promise && typeof promise.catch === "function") promise.catch(() => {}); };
const isStageId = (id) => Number.isInteger(id) && id >= 0 && id < STAGES.length;

export function applyChainOrder(text) {
  setChainOrder(parseChainText(text));
  renderChain();
}

export function pushChain() {
  if (bridge) quietly(bridge.setChain(chainOrder.join(",")));
}

export function firstFreeOfKind(kind) {
  return STAGES.findIndex((s, id) => s.kind === kind && !chainOrder.includes(id));
}

function changeChain(order) {
  setChainOrder(order);
  pushChain();
  renderChain();
}

export function addStage(id, at = chainOrder.length) {
  if (!isStageId(id) || chainOrder.includes(id)) return;
  const order = [...chainOrder];
  order.splice(Math.max(1, Math.min(order.length, at)), 0, id);
  changeChain(order);
  selectStage(id);
}

export function replaceStage(position, id) {
  if (!isStageId(id) || position <= 0 || position >= chainOrder.length || chainOrder.includes(id)) return;
  const order = [...chainOrder];
  order[position] = id;
  changeChain(order);
  selectStage(id);
}

export function removeStage(id) {
  if (id === PINNED_STAGE || !chainOrder.includes(id)) return;
  const order = chainOrder.filter((s) => s !== id);
  const wasSelected = id === selectedStage;
  setChainOrder(order);
  if (wasSelected) selectStage(order[0]);
  pushChain();
  renderChain();
}

export function moveStage(id, before) {
  const from = chainOrder.indexOf(id);
  if (id === PINNED_STAGE || from < 1) return;
  const order = chainOrder.filter((s) => s !== id);
  const at = before > from ? before - 1 : before;
  order.splice(Math.max(1, Math.min(order.length, at)), 0, id);
  changeChain(order);
}

export function toggleStage(id) {
  const stage = STAGES[id];
  if (stage) setValue(stage.toggle, values[stage.toggle] !== true);
}

export function closeMenu() {
  if (!openMenu) return;
  openMenu.remove();
  openMenu = null;
}

// Placement in the stage's own design coordinates: below the anchor, or above it when the
// menu would run past the bottom; never past the design box.
export function menuPlacement(anchor, stageBox, size, scale) {
  let left = (anchor.left - stageBox.left) / scale;
  let top = (anchor.bottom - stageBox.top) / scale + 4;
  left = Math.max(4, Math.min(left, design.width - size.width - 10));
  if (top + size.height > design.height - 10) top = Math.max(4, (anchor.top - stageBox.top) / scale - size.height - 4);
  return { left: Math.round(left), top: Math.round(top) };
}

function showMenu(anchor, entries) {
  closeMenu();
  const stageEl = document.getElementById("stage");
  if (!stageEl) return null;
  const menu = el("div", "stage-picker");
  for (const entry of entries) {
    const item = el("button", "stage-picker-item" + (entry.danger ? " danger" : ""), entry.text);
    item.type = "button";
    item.disabled = Boolean(entry.disabled);
    if (entry.tooltip) item.title = entry.tooltip;
    item.addEventListener("click", (ev) => {
      ev.stopPropagation();
      closeMenu();
      if (!entry.disabled) entry.run();
    });
    menu.append(item);
  }
  stageEl.append(menu);
  const stageBox = stageEl.getBoundingClientRect();
  const scale = stageBox.width / design.width || 1;
  const box = menu.getBoundingClientRect();
  const place = menuPlacement(anchor, stageBox, { width: box.width / scale, height: box.height / scale }, scale);
  menu.style.left = place.left + "px";
  menu.style.top = place.top + "px";
  openMenu = menu;
  return menu;
}

const anchorOf = (target) => (target instanceof Element ? target.getBoundingClientRect() : target);
const pointAnchor = (ev) => ({ left: ev.clientX, right: ev.clientX, top: ev.clientY, bottom: ev.clientY });

export function openStagePicker(anchor, chosen) {
  return showMenu(anchorOf(anchor), STAGE_TYPES.map(([kind, text]) => {
    const free = firstFreeOfKind(kind);
    return { text, disabled: free < 0, tooltip: free < 0 ? "Every " + text + " is already in the chain" : "", run: () => chosen(firstFreeOfKind(kind)) };
  }));
}

export function openStageMenu(anchor, id, position) {
  const stage = STAGES[id];
  const pinned = id === PINNED_STAGE;
  const box = anchorOf(anchor);
  return showMenu(box, [
    { text: "Edit " + stage.short, run: () => selectStage(id) },
    { text: values[stage.toggle] === true ? "Bypass FX" : "Enable FX", run: () => setValue(stage.toggle, values[stage.toggle] !== true) },
    { text: "Replace FX\u2026", disabled: pinned, tooltip: pinned ? PINNED_TIP : "", run: () => openStagePicker(box, (free) => replaceStage(position, free)) },
    { text: "Delete FX", danger: true, disabled: pinned, tooltip: pinned ? PINNED_TIP : "", run: () => removeStage(id) },
  ]);
}

// A control that keeps its presses to itself: no drag, no selection, no menu closing.
function keepPresses(node) {
  node.addEventListener("pointerdown", (ev) => ev.stopPropagation());
  node.addEventListener("dblclick", (ev) => ev.stopPropagation());
}

function chainBlock(id, position) {
  const stage = STAGES[id];
  const pinned = id === PINNED_STAGE;
  const block = el("div", "chain-stage" + (pinned ? " pinned" : ""));
  block.dataset.stage = String(id);
  block.tabIndex = 0;

  const lamp = el("button", "chain-power");
  lamp.type = "button";
  lamp.title = "Switch " + stage.label + " on or off - or double-click the module";
  lamp.setAttribute("aria-label", "Switch " + stage.label + " on or off");
  keepPresses(lamp);
  lamp.addEventListener("click", (ev) => {
    ev.stopPropagation();
    toggleStage(id);
  });
  const showLamp = (v) => lamp.classList.toggle("on", v === true);
  register(stage.toggle, { root: lamp, update: showLamp });
  showLamp(values[stage.toggle]);

  let name;
  if (pinned) {
    name = el("span", "chain-name", stage.short);
    name.title = "This EQ stays first - the simplified view\u2019s knobs move its bands";
  } else {
    name = el("button", "chain-name", stage.short);
    name.type = "button";
    name.title = "Put a different effect here";
    keepPresses(name);
    name.addEventListener("click", (ev) => {
      ev.stopPropagation();
      // The second click of a double-click switches the stage, as a double-click on the block does.
      if (ev.detail > 1) {
        closeMenu();
        toggleStage(id);
      } else openStagePicker(name, (free) => replaceStage(position, free));
    });
  }
  block.append(lamp, name, el("div", "chain-kind", STAGE_KINDS[stage.kind]));

  if (!pinned) {
    const cross = el("button", "chain-remove", "\u00D7");
    cross.type = "button";
    cross.title = "Take " + stage.label + " out of the chain";
    cross.setAttribute("aria-label", "Remove " + stage.label + " from the chain");
    keepPresses(cross);
    cross.addEventListener("click", (ev) => {
      ev.stopPropagation();
      // The first click redraws the rack: a second one would land on the next block's cross.
      if (ev.detail <= 1) removeStage(id);
    });
    block.append(cross);
  }

  block.addEventListener("contextmenu", (ev) => {
    ev.preventDefault();
    ev.stopPropagation();
    openStageMenu(pointAnchor(ev), id, position);
  });
  block.addEventListener("dblclick", () => toggleStage(id));
  block.addEventListener("keydown", (ev) => {
    // Only the block itself: Enter on its lamp or cross is that button's own click.
    if (ev.target !== block || (ev.key !== "Enter" && ev.key !== " ")) return;
    ev.preventDefault();
    selectStage(id);
  });
  if (pinned) block.addEventListener("click", () => selectStage(id));
  else installBlockDrag(block, id);
  return block;
}

export function dropPosition(middles, y) {
  const i = middles.findIndex((mid) => mid > y);
  return i < 0 ? middles.length : Math.max(1, i);
}

function clearDropMarks() {
  if (!chainRow) return;
  for (const b of chainRow.querySelectorAll(".chain-stage")) b.classList.remove("dragging", "drop-before", "drop-after");
}

function blockDrop(y) {
  const blocks = [...chainRow.querySelectorAll(".chain-stage")];
  const at = dropPosition(blocks.map((b) => { const r = b.getBoundingClientRect(); return r.top + r.height / 2; }), y);
  return { blocks, at };
}

// Pointer events with capture, not the browser's drag and drop; the press's default is left
// alone, since cancelling it stops the move events in the plug-in's web view.
function installBlockDrag(block, id) {
  block.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0) return;
    chainDrag = { stage: id, y: ev.clientY, moved: false, pointerId: ev.pointerId };
    try { block.setPointerCapture(ev.pointerId); } catch { /* moves still arrive */ }
  });
  block.addEventListener("pointermove", (ev) => {
    if (!chainDrag || chainDrag.pointerId !== ev.pointerId || chainDrag.stage !== id) return;
    if (!chainDrag.moved && Math.abs(ev.clientY - chainDrag.y) < 5) return;
    chainDrag.moved = true;
    const { blocks, at } = blockDrop(ev.clientY);
    clearDropMarks();
    block.classList.add("dragging");
    if (at < blocks.length) blocks[at].classList.add("drop-before");
    else blocks[blocks.length - 1].classList.add("drop-after");
  });
  const finish = (ev, cancelled) => {
    if (!chainDrag || chainDrag.pointerId !== ev.pointerId || chainDrag.stage !== id) return;
    const drag = chainDrag;
    chainDrag = null;
    try { block.releasePointerCapture(ev.pointerId); } catch { /* already released */ }
    const at = drag.moved ? blockDrop(ev.clientY).at : -1;
    clearDropMarks();
    if (cancelled) return;
    if (!drag.moved) selectStage(id);
    else moveStage(id, at);
  };
  block.addEventListener("pointerup", (ev) => finish(ev, false));
  block.addEventListener("pointercancel", (ev) => finish(ev, true));
}

export function renderChain() {
  if (!chainRow) return;
  closeMenu();
  chainRow.replaceChildren();
  chainOrder.forEach((id, position) => {
    if (position > 0) {
      const gap = el("button", "chain-insert");
      gap.type = "button";
      gap.title = "Put an effect here";
      gap.setAttribute("aria-label", "Insert an effect at position " + (position + 1));
      gap.addEventListener("click", () => openStagePicker(gap, (free) => addStage(free, position)));
      chainRow.append(gap);
    }
    chainRow.append(chainBlock(id, position));
  });
  const append = el("button", "chain-append", "+");
  append.type = "button";
  append.title = "Add an effect to the end of the chain";
  append.setAttribute("aria-label", "Add an effect to the end of the chain");
  append.addEventListener("click", () => openStagePicker(append, (free) => addStage(free)));
  chainRow.append(append);
  pruneDetachedControls();
  refreshConditionalStates();
  scrollSelectionIntoView();
  refreshChainScroll();
}

export function scrollSelectionIntoView() {
  if (!chainRow) return;
  const block = chainRow.querySelector('.chain-stage[data-stage="' + selectedStage + '"]');
  if (!block) return;
  const top = block.offsetTop, bottom = top + block.offsetHeight;
  const visibleTop = chainRow.scrollTop, visibleBottom = visibleTop + chainRow.clientHeight;
  if (top < visibleTop) chainRow.scrollTop -= visibleTop - top + 8;
  else if (bottom > visibleBottom) chainRow.scrollTop += bottom - visibleBottom + 8;
  else return;
  refreshChainScroll(); // at once, not a frame later with the scroll event
}

export function refreshChainScroll() {
  if (!chainRow) return;
  const content = chainRow.scrollHeight, visible = chainRow.clientHeight;
  chainScroll.classList.toggle("visible", content - visible > 1);
  if (content <= 0) return;
  chainThumb.style.height = ((visible / content) * 100).toFixed(2) + "%";
  chainThumb.style.top = ((chainRow.scrollTop / content) * 100).toFixed(2) + "%";
}

function installThumbDrag() {
  let grab = null;
  chainThumb.addEventListener("pointerdown", (ev) => {
    ev.stopPropagation();
    grab = { pointerId: ev.pointerId, offset: ev.clientY - chainThumb.getBoundingClientRect().top };
    try { chainThumb.setPointerCapture(ev.pointerId); } catch { /* moves still arrive */ }
    chainThumb.classList.add("held");
  });
  chainThumb.addEventListener("pointermove", (ev) => {
    if (!grab || grab.pointerId !== ev.pointerId) return;
    const track = chainScroll.getBoundingClientRect();
    const travel = Math.max(1, track.height - chainThumb.getBoundingClientRect().height);
    const position = clamp01((ev.clientY - grab.offset - track.top) / travel);
    chainRow.scrollTop = position * (chainRow.scrollHeight - chainRow.clientHeight);
  });
  const release = (ev) => {
    if (!grab || grab.pointerId !== ev.pointerId) return;
    grab = null;
    chainThumb.classList.remove("held");
  };
  chainThumb.addEventListener("pointerup", release);
  chainThumb.addEventListener("pointercancel", release);
}

// A press elsewhere closes the open menu; Escape too (a text field keeps its keys to itself).
function installMenuClosing() {
  document.addEventListener("pointerdown", (ev) => {
    if (!openMenu || openMenu.contains(ev.target)) return;
    if (ev.target instanceof Element && ev.target.closest("button.chain-name, .chain-insert, .chain-append")) return;
    closeMenu();
  });
  document.addEventListener("keydown", (ev) => { if (ev.key === "Escape") closeMenu(); });
}

export function buildChain() {
  chainRow = el("div", "chain-row");
  chainScroll = el("div", "chain-scroll");
  chainThumb = el("div", "chain-scroll-thumb");
  chainScroll.append(chainThumb);
  const built = panel("Chain", null, [row("chain-rack", [chainRow, chainScroll])]);
  built.id = "chain";
  const placeholder = document.getElementById("chain");
  if (placeholder) placeholder.replaceWith(built);
  chainRow.addEventListener("scroll", refreshChainScroll);
  installThumbDrag();
  installMenuClosing();
  renderChain();
}

// ---------------------------------------------------------------------------------------
// Header and views: the simplified view and its glowing wordmark, meters, preset bar, view
// switch, settings dialog, message box, update notice and the version line.

export let easyMode = true;
export const presetState = { current: "Init", presets: [] };
export const viewState = { update: "" };
export let versionText = "";
export const ZOOM_STEPS = [70, 80, 90, 100, 110, 120];

let logoLevel = 0;
let easyLogo = null;
let announced = false;
let meters = null;
let presetBar = null;
let modeButtons = null;
let settingsUI = null;

function image(className, src, alt) {
  const node = el("img", className);
  node.src = src;
  node.alt = alt;
  node.draggable = false;
  return node;
}

export function buildEasy() {
  const easy = document.getElementById("easy");
  if (!easy) return;
  easyLogo = image("easy-logo", "img/logo.png", "TARNVOLT");
  const big = (id, label, mirrors) => createKnob(id, { label, big: true, mirrors });
  const band = (s, label) => big(eqBandId(1, 2, s), label, [eqBandId(1, 3, s)]);
  easy.replaceChildren(row("easy-stack", [
    row("easy-brand", [easyLogo, image("easy-credit", "img/credit.png", "Made by Quorvane")]),
    row("easy-knobs", [
      band("freq", "Freq"), band("q", "Q"), band("gain", "Gain"),
      el("div", "easy-divider"),
      big("macroCrunch", "Crunch"), big("macroBody", "Body"), big("macroPunch", "Punch"),
      el("div", "easy-divider"),
      big("macroSpace", "Space"),
    ]),
  ]));
}

// A 48 dB window: room noise below -48 dB leaves the mark dark. Rises at once, falls by 14 %
// of the gap per frame answer; at rest it is written as "0" once and then left alone.
export function nextGlow(level, db) {
  const target = Number.isFinite(db) ? clamp01((db + 48) / 48) : 0;
  const next = target > level ? target : level + (target - level) * 0.14;
  return next < 0.001 ? 0 : next;
}

export function pulseLogo(db) {
  if (!easyLogo) return;
  logoLevel = nextGlow(logoLevel, db);
  const text = logoLevel === 0 ? "0" : logoLevel.toFixed(3);
  if (easyLogo.style.getPropertyValue("--pulse") !== text) easyLogo.style.setProperty("--pulse", text);
}

function resetGlow() {
  logoLevel = 0;
  if (easyLogo) easyLogo.style.setProperty("--pulse", "0");
}

// A 60 dB scale: -60 dB and below empty, 0 dB and above full; written as the fill's right edge.
export const meterRight = (db) => (100 - (Number.isFinite(db) ? clamp01((db + 60) / 60) : 0) * 100).toFixed(2) + "%";

export function createMeters() {
  const bar = () => {
    const fill = el("div", "meter-fill");
    return [row("meter", [fill]), fill];
  };
  const [inBar, inFill] = bar();
  const [outBar, outFill] = bar();
  const group = row("meters", [el("div", "meter-label", "In"), inBar, el("div", "meter-label", "Out"), outBar]);
  group.set = (f) => {
    inFill.style.right = meterRight(Number(f.input));
    outFill.style.right = meterRight(Number(f.output));
    outBar.classList.toggle("clipping", f.clipping === true);
  };
  group.set({ input: -Infinity, output: -Infinity, clipping: false });
  return group;
}

export function showToast(title, body, options = {}) {
  const hold = options.hold === undefined ? 5000 : options.hold;
  const old = document.getElementById("toast");
  if (old) old.remove();
  const box = el("div", "toast");
  box.id = "toast";
  box.append(el("div", "toast-title", String(title)), el("div", "toast-body", String(body)));
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    box.classList.remove("visible");
    setTimeout(() => box.remove(), 400);
  };
  if (options.dismissable) {
    box.classList.add("clickable");
    box.addEventListener("click", close);
    box.append(el("div", "toast-dismiss", "click to dismiss"));
  }
  const stageEl = document.getElementById("stage");
  if (stageEl) stageEl.append(box);
  requestAnimationFrame(() => { if (!closed) box.classList.add("visible"); });
  if (hold > 0) setTimeout(close, hold);
  return box;
}

const textOf = (v) => (v === undefined || v === null ? "" : String(v));

export function announceUpdateIfAny() {
  if (!bridge || announced) return;
  quietly(bridge.getSettings().then((settings) => {
    const update = settings ? textOf(settings.update) : "";
    if (!update || announced) return;
    announced = true;
    viewState.update = update;
    const running = versionText ? versionText.replace(/^v/, "") : "this version";
    showToast("Tarnvolt " + update + " is available", "You are running " + running + ".", { hold: 0, dismissable: true });
    if (settingsUI) settingsUI.render();
  }));
}

export function applyPresetInfo(info) {
  if (!info || typeof info !== "object") return;
  presetState.current = textOf(info.current);
  presetState.presets = Array.isArray(info.presets) ? info.presets.filter((r) => r && typeof r === "object") : [];
  if (typeof info.chain === "string" && info.chain !== "") {
    // The processor has already switched the stages; the page only catches up.
    applyChainOrder(info.chain);
    if (!chainOrder.includes(selectedStage)) selectFirstStage();
  }
  if (presetBar) presetBar.render();
}

// The selected stage left the chain: the chain's first stage takes its place. In the
// simplified view the panel waits for the switch back to the advanced view.
function selectFirstStage() {
  selectedStage = chainOrder[0];
  if (bridge) quietly(bridge.setStage(selectedStage));
  if (easyMode) return;
  buildStagePanel();
  refreshConditionalStates();
  scrollSelectionIntoView();
  requestDraw();
}

// Which entry a step lands on: wraps both ways; from a name not in the list, next is the
// first entry and previous the second-to-last.
export function stepIndex(names, current, step) {
  if (!names.length) return -1;
  return (names.indexOf(current) + step + names.length) % names.length;
}

export function createPresetBar() {
  const bar = el("div", "preset-bar");
  const prev = el("button", "preset-step", "\u2039");
  const display = el("button", "preset-display");
  const input = el("input", "preset-input");
  const next = el("button", "preset-step", "\u203A");
  const list = el("div", "preset-list");
  for (const b of [prev, display, next]) b.type = "button";
  input.type = "text";
  input.spellcheck = false;
  input.setAttribute("aria-label", "Preset name");
  prev.setAttribute("aria-label", "Previous preset");
  next.setAttribute("aria-label", "Next preset");

  const apply = (promise) => quietly(Promise.resolve(promise).then(applyPresetInfo));
  const closeList = () => list.classList.remove("open");
  function load(name) {
    closeList();
    if (!bridge) {
      presetState.current = name;
      bar.render();
    } else apply(bridge.loadPreset(name));
  }
  function step(by) {
    const names = presetState.presets.map((r) => textOf(r.name));
    const i = stepIndex(names, presetState.current, by);
    if (i >= 0) load(names[i]);
  }
  prev.addEventListener("click", () => step(-1));
  next.addEventListener("click", () => step(1));
  display.addEventListener("click", () => list.classList.toggle("open"));

  const endSaving = () => bar.classList.remove("saving");
  const save = actionButton("Save", () => {
    closeList();
    input.value = presetState.current === "Init" ? "" : presetState.current;
    bar.classList.add("saving");
    input.focus();
    input.select();
  });
  input.addEventListener("keydown", (ev) => {
    ev.stopPropagation();
    if (ev.key === "Enter") {
      ev.preventDefault();
      const name = input.value.trim();
      endSaving();
      if (!name) return;
      if (bridge) apply(bridge.savePreset(name));
      else { presetState.current = name; bar.render(); }
    } else if (ev.key === "Escape") {
      ev.preventDefault();
      endSaving();
    }
  });
  input.addEventListener("keyup", (ev) => ev.stopPropagation());
  input.addEventListener("blur", endSaving);
  document.addEventListener("pointerdown", (ev) => { if (!bar.contains(ev.target)) closeList(); });

  bar.render = () => {
    display.textContent = presetState.current || "Init";
    const rows = presetState.presets;
    const items = [];
    if (!rows.length) items.push(el("div", "preset-divider", "no presets found"));
    let group = null;
    rows.forEach((r, i) => {
      const name = textOf(r.name);
      const factory = r.factory === true;
      const g = factory ? textOf(r.category) : "your presets";
      if (i === 0 || g !== group) items.push(el("div", "preset-divider", g.toLowerCase()));
      group = g;
      const item = el("div", "preset-item" + (name === presetState.current ? " current" : ""));
      const pick = el("button", "preset-name", name);
      pick.type = "button";
      pick.addEventListener("click", () => load(name));
      item.append(pick);
      if (!factory) {
        const del = el("button", "preset-delete", "\u00D7");
        del.type = "button";
        del.title = "delete preset";
        del.addEventListener("click", (ev) => {
          ev.stopPropagation();
          // The first click redraws the list: a second one would land on the next row's cross.
          if (ev.detail <= 1 && bridge) apply(bridge.deletePreset(name));
        });
        item.append(del);
      }
      items.push(item);
    });
    list.replaceChildren(...items);
  };
  bar.append(prev, display, input, next, save, list);
  bar.render();
  return bar;
}

export function applyMode(easy, push = true) {
  endGestures(); // the controls they belong to leave the screen
  easyMode = Boolean(easy);
  document.body.classList.toggle("easy-mode", easyMode);
  if (modeButtons) {
    modeButtons.easy.classList.toggle("on", easyMode);
    modeButtons.advanced.classList.toggle("on", !easyMode);
  }
  if (push && bridge) quietly(bridge.setEasyMode(easyMode));
  if (!easyMode) {
    resetGlow();
    if (stagePanelSlot && stagePanelStage !== selectedStage) {
      buildStagePanel();
      refreshConditionalStates();
    }
    // The rack was measured while hidden (a new instance opens simplified).
    refreshChainScroll();
    scrollSelectionIntoView();
  }
  requestDraw();
}

// Eight square teeth every 45 degrees around (12, 12) joined along the root circle, and a
// round hole; drawn with the even-odd rule.
export function gearPath() {
  const tooth = [[10.37, 4.58], [9.64, 1.26], [14.36, 1.26], [13.63, 4.58]];
  const root = Math.hypot(13.63 - 12, 4.58 - 12);
  const turn = ([x, y], deg) => {
    const a = (deg * Math.PI) / 180, dx = x - 12, dy = y - 12;
    return [12 + dx * Math.cos(a) - dy * Math.sin(a), 12 + dx * Math.sin(a) + dy * Math.cos(a)];
  };
  const p = ([x, y]) => x.toFixed(2) + " " + y.toFixed(2);
  let d = "";
  for (let k = 0; k < 8; k++) {
    const pts = tooth.map((q) => turn(q, 45 * k));
    d += (k === 0 ? "M " + p(pts[0]) : " A " + root.toFixed(2) + " " + root.toFixed(2) + " 0 0 1 " + p(pts[0]));
    d += " L " + p(pts[1]) + " L " + p(pts[2]) + " L " + p(pts[3]);
  }
  const first = tooth[0];
  d += " A " + root.toFixed(2) + " " + root.toFixed(2) + " 0 0 1 " + p(first) + " Z";
  d += " M 15.60 12.00 A 3.6 3.6 0 1 0 8.40 12.00 A 3.6 3.6 0 1 0 15.60 12.00 Z";
  return d;
}

export function createModeSwitch() {
  const viewButton = (text, easy) => {
    const b = el("button", "toggle view-button", text);
    b.type = "button";
    b.addEventListener("click", () => applyMode(easy));
    return b;
  };
  modeButtons = { easy: viewButton("Easy", true), advanced: viewButton("Advanced", false) };
  modeButtons.easy.classList.toggle("on", easyMode);
  modeButtons.advanced.classList.toggle("on", !easyMode);
  const gear = el("button", "gear");
  gear.type = "button";
  gear.title = "Settings";
  gear.setAttribute("aria-label", "Settings");
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(SVG_NS, "path");
  path.setAttribute("fill-rule", "evenodd");
  path.setAttribute("d", gearPath());
  svg.append(path);
  gear.append(svg);
  gear.addEventListener("click", () => { if (settingsUI) settingsUI.toggle(); });
  const group = labelledControl("View", [modeButtons.easy, modeButtons.advanced, gear]);
  group.classList.add("view-switch");
  return group;
}

export function createSettingsUI() {
  const overlay = el("div", "overlay");
  const dialog = el("div", "dialog settings-dialog");
  const select = el("select", "field");
  for (const step of ZOOM_STEPS) {
    const option = el("option", "", step + "%");
    option.value = String(step);
    select.append(option);
  }
  select.value = "100";
  select.addEventListener("change", () => { if (bridge) quietly(bridge.setUIScale(Number(select.value))); });
  const sizeRow = el("label", "settings-row");
  sizeRow.append(el("span", "", "Window size"), select);
  const check = el("input");
  check.type = "checkbox";
  check.checked = true;
  check.addEventListener("change", () => { if (bridge) quietly(bridge.setUpdateCheck(check.checked)); });
  const checkRow = el("label", "settings-row");
  checkRow.append(check, el("span", "", "Tell me when a new version is available"));
  const updateLine = el("div", "settings-update");
  const actions = el("div", "dialog-actions");
  dialog.append(el("h2", "", "Settings"), sizeRow, checkRow,
    el("div", "hint", "Off means the plug-in never contacts the internet on its own."), updateLine, actions);
  overlay.append(dialog);

  const isOpen = () => overlay.classList.contains("open");
  const close = () => overlay.classList.remove("open");
  actionButton("Close", close, actions);
  overlay.addEventListener("pointerdown", (ev) => { if (ev.target === overlay) close(); });

  const ui = {
    overlay,
    render() {
      updateLine.textContent = viewState.update ? "Version " + viewState.update + " is available" : "";
      updateLine.classList.toggle("visible", Boolean(viewState.update));
    },
    setUpdateCheck(on) { check.checked = Boolean(on); },
    // A stored size that is not one of the steps shows no entry; the window keeps its size.
    setScale(percent) { select.selectedIndex = ZOOM_STEPS.indexOf(Number(percent)); },
    toggle() {
      if (isOpen()) { close(); return; }
      overlay.classList.add("open");
      ui.render();
      if (!bridge) return;
      // The update check usually answers after the page's first read of the settings.
      quietly(bridge.getSettings().then((settings) => {
        if (!settings) return;
        viewState.update = textOf(settings.update);
        check.checked = settings.updateCheck !== false;
        ui.render();
      }));
    },
  };
  ui.render();
  return ui;
}

export function renderVersionLine() {
  const line = document.getElementById("version");
  if (line) line.textContent = versionText;
}

export function buildHeader() {
  const slot = document.getElementById("header-controls");
  if (!slot) return;
  presetBar = createPresetBar();
  meters = createMeters();
  slot.replaceChildren(labelledControl("Preset", [presetBar]), meters, createModeSwitch());
  const credit = image("credit", "img/credit.png", "Made by Quorvane");
  credit.id = "credit";
  const stageEl = document.getElementById("stage");
  if (stageEl) stageEl.append(credit);
}

// ---------------------------------------------------------------------------------------
// Start-up: relay listeners, the frame loop, scaling and boot.

export const design = { width: 1240, height: 900 };

export function subscribeToBackend() {
  if (!bridge) return;
  for (const [id, state] of bridge.sliderStates)
    state.valueChangedEvent.addListener(() => {
      const scaled = state.getScaledValue();
      if (typeof scaled !== "number" || !Number.isFinite(scaled)) return;
      const v = echoToShow(id, scaled);
      if (v === undefined) return;
      values[id] = v;
      updateControls(id, v);
      requestDraw();
    });
  for (const [id, state] of bridge.comboStates)
    state.valueChangedEvent.addListener(() => {
      const index = state.getChoiceIndex();
      // An index outside the list (a value before the relay knows its choices) means nothing.
      if (!Number.isInteger(index) || index < 0 || index >= COMBO_CHOICES[id].length) return;
      const v = echoToShow(id, index);
      if (v === undefined) return;
      values[id] = v;
      updateControls(id, v);
      refreshConditionalStates();
      requestDraw();
    });
  for (const [id, state] of bridge.toggleStates)
    state.valueChangedEvent.addListener(() => {
      const v = echoToShow(id, state.getValue() === true);
      if (v === undefined) return;
      values[id] = v;
      updateControls(id, v);
      refreshConditionalStates();
      requestDraw();
    });
}

const isEmptyFrame = (answer) => !answer || typeof answer !== "object" || Object.keys(answer).length === 0;

function sameArray(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}

// The frame arrays each kind's picture draws; the reverb, phaser and flanger pictures come
// from the page's own values alone.
const DRAWN_ARRAYS = {
  eq: ["spectrum", "curve"], filter: ["spectrum", "curve"], clip: ["spectrum", "curve", "transfer"],
  dist: ["transfer"], shaper: ["transfer"], reverb: [], phaser: [], flanger: [],
};

// Whether two frame answers draw the same picture of a stage of this kind, and show the same
// meters. The display draws nothing else from a frame; every other change (values,
// selection, view, size) requests its own redraw.
export const sameDisplayData = (a, b, kind) =>
  Boolean(a) && Boolean(b) && a.stage === b.stage
  && (DRAWN_ARRAYS[kind] || ["spectrum", "curve", "transfer"]).every((key) => sameArray(a[key], b[key]));
export const sameLevels = (a, b) =>
  Boolean(a) && Boolean(b) && Object.is(a.input, b.input) && Object.is(a.output, b.output) && a.clipping === b.clipping;

// One request every 33 ms plus an animation frame, never waiting for the answer: several can
// be in flight and each answer replaces the frame before it. An answer that repeats the last
// one (a program at rest) repaints nothing: an unchanged picture redrawn thirty times a
// second is most of what the view costs where the web view renders in software.
export function pollFrame() {
  try {
    quietly(Promise.resolve(bridge.getFrame(selectedStage)).then((answer) => {
      if (isEmptyFrame(answer)) return;
      const last = frame;
      frame = answer;
      if (meters && !sameLevels(last, answer)) meters.set(answer);
      if (easyMode) pulseLogo(Number(answer.input));
      if (!sameDisplayData(last, answer, stageOf(selectedStage).kind)) drawDisplay();
    }));
  } catch { /* the window may be closing */ }
  setTimeout(() => requestAnimationFrame(pollFrame), 33);
}

// The whole design zoomed to fit and centred; sizes under 100 px are a view not laid out yet.
export function stageScaleFor(width, height) {
  if (!(width >= 100 && height >= 100)) return null;
  const scale = Math.min(width / design.width, height / design.height);
  return {
    scale,
    left: Math.max(0, (width - design.width * scale) / 2),
    top: Math.max(0, (height - design.height * scale) / 2),
  };
}

export function applyStageScale() {
  const stageEl = document.getElementById("stage");
  const fit = stageScaleFor(window.innerWidth, window.innerHeight);
  if (!stageEl || !fit) return;
  stageEl.style.width = design.width + "px";
  stageEl.style.height = design.height + "px";
  stageEl.style.transform = "scale(" + fit.scale + ")";
  stageEl.style.left = fit.left + "px";
  stageEl.style.top = fit.top + "px";
}

// What an audio plug-in's window does not do: offer the browser's menu (with its Reload),
// select text by dragging, or scroll the page.
function installWindowManners() {
  document.addEventListener("contextmenu", (ev) => ev.preventDefault());
  document.addEventListener("selectstart", (ev) => {
    if (!(ev.target instanceof HTMLInputElement)) ev.preventDefault();
  });
  document.addEventListener("dragstart", (ev) => ev.preventDefault());
}

const stageFromSettings = (v) => (isStageId(Number(v)) ? Number(v) : 0);

export async function boot() {
  // The simplified view is the start-up view: shown before anything is built, so the
  // advanced view never flashes and the model's view flag matches what is on screen.
  applyMode(true, false);
  installWindowManners();
  buildChain();
  buildDisplayPanel();
  buildEasy();
  buildStagePanel();
  const grid = document.getElementById("grid");
  if (grid) grid.append(globalPanel());
  buildHeader();
  settingsUI = createSettingsUI();
  const stageEl = document.getElementById("stage");
  if (stageEl) stageEl.append(settingsUI.overlay);
  refreshConditionalStates();

  if (!bridge) {
    applyMode(location.hash !== "#advanced", false);
    versionText = "v0.1.0 - development view";
    renderVersionLine();
    requestAnimationFrame(() => drawDisplay());
    return;
  }

  subscribeToBackend();
  let settings = null;
  try { settings = await bridge.getSettings(); } catch { /* start with the page's defaults */ }
  const s = settings && typeof settings === "object" ? settings : {};
  versionText = textOf(s.version) ? "v" + textOf(s.version) : "";
  viewState.update = textOf(s.update);
  selectedStage = stageFromSettings(s.stage);
  applyChainOrder(s.chain);
  buildStagePanel();
  applyMode(s.easyMode !== false, false);
  settingsUI.setUpdateCheck(s.updateCheck !== false);
  settingsUI.setScale(Number(s.uiScale) || 100);
  applyPresetInfo(s.presets);
  if (!chainOrder.includes(selectedStage)) selectFirstStage();
  renderVersionLine();
  refreshConditionalStates();
  requestAnimationFrame(pollFrame);
  setTimeout(announceUpdateIfAny, 2500);
}

window.addEventListener("resize", refreshChainScroll);
window.addEventListener("resize", applyStageScale);
window.addEventListener("resize", requestDraw);
applyStageScale();
export const booted = boot();
