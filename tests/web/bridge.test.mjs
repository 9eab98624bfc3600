// The bridge module's lists against the processor's layout, and pushParam's conversions in a
// real browser against the fake program.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { loadLayout, openRig } from "./rig.mjs";

// The framework's module only needs a window to load; without a backend it sets up its own
// placeholder, so the bridge's tables can be read in Node as well.
globalThis.window = globalThis;
const bridge = await import("../../WebUI/juce-bridge.js");
const layout = loadLayout();

const sorted = (list) => [...list].sort();

describe("relay lists", () => {
  test("the three lists hold exactly the layout's ids of each kind", () => {
    assert.equal(bridge.SLIDER_PARAMS.length, 348);
    assert.equal(Object.keys(bridge.COMBO_CHOICES).length, 83);
    assert.equal(bridge.TOGGLE_PARAMS.length, 97);
    assert.deepEqual(sorted(bridge.SLIDER_PARAMS), sorted(layout.floatIds));
    assert.deepEqual(sorted(Object.keys(bridge.COMBO_CHOICES)), sorted(layout.choiceIds));
    assert.deepEqual(sorted(bridge.TOGGLE_PARAMS), sorted(layout.boolIds));
  });

  // The editor's relay lists, id for id: the page binds by these names and, where the order is
  // its own, walks them in the same order as the editor.
  test("the page's lists are the editor's relay lists", () => {
    assert.deepEqual(bridge.SLIDER_PARAMS, layout.relays.float);
    assert.deepEqual(bridge.TOGGLE_PARAMS, layout.relays.bool);
    assert.equal(layout.relays.choice.length, 83);
    assert.deepEqual(sorted(Object.keys(bridge.COMBO_CHOICES)), sorted(layout.relays.choice));
    for (const id of layout.relays.choice) assert.deepEqual(bridge.COMBO_CHOICES[id], layout.params[id].choices, id);
  });

  test("every choice list equals the parameter's choice texts, in order", () => {
    for (const [id, texts] of Object.entries(bridge.COMBO_CHOICES))
      assert.deepEqual(texts, layout.params[id].choices, id);
  });

  test("float and switch lists follow the editor's order at the fixed positions", () => {
    const rows = [
      [bridge.SLIDER_PARAMS, 5, "eq1_hp_freq"], [bridge.SLIDER_PARAMS, 8, "eq1_out"],
      [bridge.SLIDER_PARAMS, 9, "eq1_b1_freq"], [bridge.SLIDER_PARAMS, 26, "eq1_b6_q"],
      [bridge.SLIDER_PARAMS, 27, "eq2_hp_freq"], [bridge.SLIDER_PARAMS, 181, "ds1_drive"],
      [bridge.SLIDER_PARAMS, 345, "macroCrunch"],
      [bridge.TOGGLE_PARAMS, 2, "eq1On"], [bridge.TOGGLE_PARAMS, 22, "reverb1On"],
      [bridge.TOGGLE_PARAMS, 33, "clip4On"], [bridge.TOGGLE_PARAMS, 34, "eq1_hp_on"],
      [bridge.TOGGLE_PARAMS, 97, "eq8_b6_on"],
    ];
    for (const [list, position, id] of rows) assert.equal(list[position - 1], id, "position " + position);
  });

  test("stage records", () => {
    assert.equal(bridge.STAGES.length, 32);
    assert.deepEqual(bridge.STAGES[20], { kind: "reverb", rv: 1, short: "REVERB", label: "Reverb 1", toggle: "reverb1On" });
    assert.deepEqual(bridge.STAGES[5], { kind: "shaper", ws: 1, short: "SHAPER", label: "Wave Shaper 1", toggle: "shaper1On" });
    assert.deepEqual(bridge.STAGES[31], { kind: "clip", cl: 4, short: "CLIP 4", label: "Clip Distortion 4", toggle: "clip4On" });
    assert.deepEqual(bridge.DEFAULT_CHAIN, [0, 1, 2, 3, 4, 5, 6, 20]);
    for (const s of bridge.STAGES) assert.ok(layout.params[s.toggle], s.toggle);
    // Id for id, the program's stage keys: the kind and its number, the switch the key and "On".
    assert.equal(layout.stages.length, 32);
    bridge.STAGES.forEach((s, id) => {
      const number = s[{ eq: "eq", dist: "ds", shaper: "ws", reverb: "rv", phaser: "ph", flanger: "fl", filter: "ft", clip: "cl" }[s.kind]];
      assert.deepEqual([s.kind + number, s.toggle], [layout.stages[id], layout.stages[id] + "On"], "stage " + id);
    });
  });

  test("without a native backend there is no bridge", () => {
    assert.equal(bridge.hasNativeBackend(), false);
    assert.equal(bridge.createBridge(), null);
  });
});

describe("pushParam and bindings in the browser", () => {
  let rig;
  before(async () => { rig = await openRig(); });
  after(async () => { await rig.close(); });

  test("in a plain browser the placeholder backend gives no bridge", async () => {
    const page = await rig.open({ bridge: false });
    assert.equal(await page.ui((ui) => ui.bridge === null), true);
    assert.equal(await page.evaluate(() => typeof window.__JUCE__), "object");
    await page.context().close();
  });

  test("conversions of each kind reach the program as the right values", async () => {
    const page = await rig.open();
    const sent = await page.ui(async (ui) => {
      const b = ui.bridge;
      b.pushParam("dryWet", 0, 0.25); // own normalised position
      b.pushParam("inputGain", 0, 1.7); // clamped to 0..1
      b.pushParam("eq1_b1_freq", 800); // converted with the relay's own range and skew
      b.pushParam("ds1_type", "Fold");
      b.pushParam("eq1On", 0);
      b.pushParam("reverb1On", 1);
      b.pushParam("noSuchParameter", 1);
      await new Promise((r) => setTimeout(r, 100));
      return window.__fake.log.filter((e) => e.type === "param").map((e) => [e.id, e.value]);
    });
    const byId = Object.fromEntries(sent);
    assert.equal(sent.length, 6);
    assert.ok(Math.abs(byId.dryWet - 25) < 1e-3);
    assert.ok(Math.abs(byId.inputGain - 24) < 1e-3);
    assert.ok(Math.abs(byId.eq1_b1_freq - 800) < 0.1, String(byId.eq1_b1_freq));
    assert.equal(byId.ds1_type, 5);
    assert.equal(byId.eq1On, false);
    assert.equal(byId.reverb1On, true);
    await page.context().close();
  });

  test("a push before the relay's properties arrived waits for them and sends the latest value", async () => {
    const page = await rig.open({ program: { holdRelays: true } });
    const early = await page.ui(async (ui) => {
      const b = ui.bridge;
      b.pushParam("inputGain", 0, 0.25);
      b.pushParam("inputGain", 0, 0.5); // 0 dB on -24..24
      b.pushParam("oversample", 3);
      await new Promise((r) => setTimeout(r, 100));
      const before = window.__fake.log.filter((e) => e.type === "param").length;
      window.__fake.releaseRelays();
      await new Promise((r) => setTimeout(r, 100));
      return { before, after: window.__fake.log.filter((e) => e.type === "param").map((e) => [e.id, e.value]) };
    });
    assert.equal(early.before, 0);
    const inputs = early.after.filter(([id]) => id === "inputGain");
    assert.equal(inputs.length, 1);
    assert.ok(Math.abs(inputs[0][1]) < 1e-4, "0 dB, not the normalised 0.5: " + inputs[0][1]);
    assert.deepEqual(early.after.find(([id]) => id === "oversample"), ["oversample", 3]);
    await page.context().close();
  });

  test("setEasyMode and setUpdateCheck send booleans; answers come back", async () => {
    const page = await rig.open();
    const answers = await page.ui(async (ui) => [
      await ui.bridge.setEasyMode(1), await ui.bridge.setUpdateCheck(""), await ui.bridge.setStage(7.9),
    ]);
    assert.deepEqual(answers, [true, false, 7]);
    const calls = await page.fake((fake) => fake.log.filter((e) => e.type === "call" && (e.name === "setEasyMode" || e.name === "setUpdateCheck")).map((e) => e.args));
    assert.deepEqual(calls.slice(-2), [[true], [false]]);
    await page.context().close();
  });
});
