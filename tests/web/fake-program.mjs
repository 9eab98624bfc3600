// A fake of the program's side of the bridge. Runs inside the page (installed with
// addInitScript, so it must be self-contained) before the framework's module loads: it plays
// window.__JUCE__ as the web view sets it up, answers native calls and relay messages the way
// the editor does, and keeps a small model of the processor plus a log the tests read.
export function installFakeProgram({ layout, program }) {
  const params = layout.params;
  const FUNCTIONS = ["getFrame", "getSettings", "setStage", "setChain", "applyMacros", "setEasyMode",
    "setUIScale", "setUpdateCheck", "loadPreset", "savePreset", "deletePreset"];

  const values = {};
  for (const [id, p] of Object.entries(params)) values[id] = p.default;

  const fake = {
    log: [],
    values,
    answerDelayMs: program.answerDelayMs || 0, // native answers
    echoDelayMs: program.echoDelayMs || 0, // relay echoes and initial updates
    holdBack: Boolean(program.holdBack), // queue native answers until release()
    never: new Set(program.never || []), // native functions that never answer
    held: [],
    holdRelays: Boolean(program.holdRelays), // keep relays' initial updates until releaseRelays()
    heldRelays: [],
    // Keep the relay echoes of the page's values, in order, until flushEchoes(): late echoes
    // without timing races.
    queueEchoes: Boolean(program.queueEchoes),
    echoQueue: [],
    flushEchoes(count = Infinity) { const due = fake.echoQueue.splice(0, count); due.forEach((f) => f()); return due.length; },
    // The host's view of the page's gestures: ids touched now, and the log's "gesture" entries.
    touching: new Set(),
    releaseRelays() { fake.holdRelays = false; const held = fake.heldRelays; fake.heldRelays = []; held.forEach((f) => f()); },
    frameOverride: null, // a function (stage) -> frame, for odd frames
    levels: { input: -12, output: -9, clipping: false },
    settings: Object.assign({
      easyMode: false, uiScale: 100, updateCheck: true, stage: 0, chain: "0,1,2,3,4,5,6,20",
      sampleRate: 48000, version: "0.1.9", update: "",
    }, program.settings || {}),
    presets: { current: "Init", chain: "", presets: [{ name: "Init", factory: true, category: "" }], folder: "/tmp/Presets" },
    release() { const held = fake.held; fake.held = []; held.forEach((f) => f()); },
    sendToPage(eventId, payload) { window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload)); },
    // A change on the program's side (a host, an undo); behind the queued echoes when queueing.
    setParam(id, value) {
      values[id] = value;
      const send = sendValue(id, fake.queueEchoes);
      if (fake.queueEchoes) fake.echoQueue.push(send);
    },
  };
  // A null in the test's settings stands for a field the answer leaves out.
  for (const [key, value] of Object.entries(fake.settings)) if (value === null) delete fake.settings[key];
  fake.presets.chain = fake.settings.chain || ""; // the program holds one chain
  window.__fake = fake;

  const later = (ms, fn) => (ms > 0 ? setTimeout(fn, ms) : queueMicrotask(fn));

  function clampChain(text) {
    const seen = new Set();
    const out = [0];
    seen.add(0);
    for (const token of String(text).split(",")) {
      const m = /^\s*(\d+)/.exec(token);
      const id = m ? parseInt(m[1], 10) : 0;
      if (id >= 0 && id <= 31 && !seen.has(id)) { seen.add(id); out.push(id); }
    }
    return out.join(",");
  }

  // Synthetic display data: a curve that follows the bands (so nodes sit on it), a sloping
  // spectrum, and a soft transfer curve.
  const centres = Array.from({ length: 160 }, (_, i) => 20 * Math.pow(1000, (i + 0.5) / 160));
  function eqCurve(e) {
    const v = (s) => values["eq" + e + "_" + s];
    return centres.map((f) => {
      let db = 0;
      for (let b = 1; b <= 6; b++) {
        if (!v("b" + b + "_on")) continue;
        const type = v("b" + b + "_type");
        if (type === 3 || type === 4) continue;
        const d = Math.log2(f / v("b" + b + "_freq"));
        db += v("b" + b + "_gain") * Math.exp(-d * d * v("b" + b + "_q") * 1.5);
      }
      if (v("hp_on")) db -= 12 * Math.max(0, Math.log2(v("hp_freq") / f));
      if (v("lp_on")) db -= 12 * Math.max(0, Math.log2(f / v("lp_freq")));
      return db;
    });
  }
  const spectrum = () => centres.map((f, i) =>
    -40 - 16 * Math.max(0, Math.log10(f / 180)) ** 1.3 - 18 * Math.max(0, Math.log10(70 / f)) + 2.5 * Math.sin(i * 1.7) * Math.cos(i * 0.45));
  const transfer = (drive) => Array.from({ length: 129 }, (_, i) => Math.tanh(drive * (-1.6 + 0.025 * i)));

  window.__fakeFrame = (stage) => frameFor(stage, true);
  function frameFor(stage, own = false) {
    if (fake.frameOverride && !own) return fake.frameOverride(stage);
    const f = { input: fake.levels.input, output: fake.levels.output, clipping: fake.levels.clipping, stage };
    const eqIds = [0, 2, 4, 6, 7, 8, 9, 10];
    if (eqIds.includes(stage)) return Object.assign(f, { spectrum: spectrum(), curve: eqCurve(eqIds.indexOf(stage) + 1) });
    if (stage === 26 || stage === 27) return Object.assign(f, { spectrum: spectrum(), curve: centres.map((x) => -12 * Math.max(0, Math.log2(x / 800))) });
    if (stage >= 28 && stage <= 31)
      return Object.assign(f, { spectrum: spectrum(), curve: centres.map((x) => 4 * Math.exp(-(Math.log2(x / 1000) ** 2))), transfer: transfer(1.4).map((y) => Math.max(-1, Math.min(1, y * 1.2))) });
    if (stage === 20 || stage === 21) return Object.assign(f, { spectrum: spectrum() });
    const drive = stage === 1 || stage === 3 || (stage >= 11 && stage <= 19) || stage === 5 ? 2.2 : 1;
    return Object.assign(f, { transfer: drive === 1 ? transfer(0).map((_, i) => -1.6 + 0.025 * i) : transfer(drive) });
  }

  const settingsObject = () => Object.assign({}, fake.settings, { presets: fake.presets });
  const handlers = {
    getFrame: (stage) => frameFor(stage === undefined ? fake.settings.stage : Math.trunc(Number(stage))),
    getSettings: () => settingsObject(),
    setStage: (n) => (fake.settings.stage = Math.max(0, Math.min(31, Math.trunc(Number(n) || 0)))),
    setChain: (text) => (fake.settings.chain = fake.presets.chain = clampChain(text)),
    applyMacros: () => true,
    setEasyMode: (on) => (fake.settings.easyMode = Boolean(on)),
    setUIScale: (n) => (fake.settings.uiScale = Math.max(50, Math.min(200, Math.trunc(Number(n) || 100)))),
    setUpdateCheck: (on) => (fake.settings.updateCheck = Boolean(on)),
    loadPreset: (name) => { fake.presets.current = String(name); return fake.presets; },
    savePreset: (name) => { fake.presets.current = String(name); return fake.presets; },
    deletePreset: (name) => {
      fake.presets.presets = fake.presets.presets.filter((r) => r.factory || r.name !== String(name));
      return fake.presets;
    },
  };

  const kindOf = (eventId) => (eventId.startsWith("__juce__slider") ? "slider"
    : eventId.startsWith("__juce__comboBox") ? "combo" : eventId.startsWith("__juce__toggle") ? "toggle" : null);
  const idOf = (eventId) => eventId.replace(/^__juce__(slider|comboBox|toggle)/, "");
  const eventIdOf = (id) => {
    const kind = params[id].kind;
    return (kind === "float" ? "__juce__slider" : kind === "choice" ? "__juce__comboBox" : "__juce__toggle") + id;
  };

  function wireValue(id) {
    const p = params[id];
    if (p.kind === "choice") return p.choices.length > 1 ? values[id] / (p.choices.length - 1) : 0;
    return values[id];
  }
  // Sends the value now, or returns the send of the value as it is now for later.
  function sendValue(id, later = false) {
    const payload = { eventType: "valueChanged", value: wireValue(id) };
    const send = () => fake.sendToPage(eventIdOf(id), payload);
    if (later) return send;
    send();
    return null;
  }
  function sendProperties(id) {
    const p = params[id];
    const props = { eventType: "propertiesChanged", name: id, parameterIndex: layout.order.indexOf(id) };
    if (p.kind === "float") Object.assign(props, { start: p.start, end: p.end, skew: p.skew, label: p.label, numSteps: 0x7fffffff, interval: 0 });
    if (p.kind === "choice") props.choices = p.choices;
    fake.sendToPage(eventIdOf(id), props);
  }

  function onRelay(eventId, payload) {
    const id = idOf(eventId);
    const p = params[id];
    if (!p) return;
    if (payload.eventType === "requestInitialUpdate") {
      const answer = () => { sendProperties(id); sendValue(id); };
      if (fake.holdRelays) fake.heldRelays.push(answer);
      else later(fake.echoDelayMs, answer);
      return;
    }
    if (payload.eventType === "sliderDragStarted" || payload.eventType === "sliderDragEnded") {
      const begin = payload.eventType === "sliderDragStarted";
      // The processor's parameter would take a second begin or a stray end as a protocol fault.
      const fault = begin === fake.touching.has(id) || p.kind !== "float";
      if (begin) fake.touching.add(id);
      else fake.touching.delete(id);
      fake.log.push({ type: "gesture", id, begin, fault, at: performance.now() });
      return;
    }
    if (payload.eventType !== "valueChanged") return;
    let v = payload.value;
    if (p.kind === "float") v = Math.max(p.start, Math.min(p.end, Number(v)));
    else if (p.kind === "choice") v = Math.round(Number(v) * (p.choices.length - 1));
    else v = Boolean(v);
    values[id] = v;
    fake.log.push({ type: "param", id, value: v, wire: payload.value, at: performance.now() });
    const echo = wireValue(id);
    const sendEcho = () => fake.sendToPage(eventId, { eventType: "valueChanged", value: echo });
    if (fake.queueEchoes) fake.echoQueue.push(sendEcho);
    else later(fake.echoDelayMs, sendEcho);
  }

  function onInvoke({ name, params: args, resultId }) {
    fake.log.push({ type: "call", name, args, at: performance.now() });
    if (fake.never.has(name)) return;
    const answer = () => {
      const result = handlers[name] ? handlers[name](...args) : undefined;
      fake.log.push({ type: "answer", name, result: name === "getFrame" ? undefined : result });
      fake.sendToPage("__juce__complete", { promiseId: resultId, result: JSON.parse(JSON.stringify(result === undefined ? null : result)) });
    };
    if (fake.holdBack) fake.held.push(answer);
    else later(fake.answerDelayMs, answer);
  }

  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ["linux"],
      __juce__functions: FUNCTIONS,
      __juce__registeredGlobalEventIds: [],
      // What the editor announces: its own relay lists, in their order.
      __juce__sliders: layout.relays.float,
      __juce__toggles: layout.relays.bool,
      __juce__comboBoxes: layout.relays.choice,
    },
    postMessage(text) {
      const { eventId, payload } = JSON.parse(text);
      if (eventId === "__juce__invoke") onInvoke(payload);
      else if (kindOf(eventId)) onRelay(eventId, payload);
    },
  };
}
