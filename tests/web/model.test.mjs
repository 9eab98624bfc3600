// The page's parameter model: its tables against the processor's layout, the pure helpers'
// tables, and the rules that dim, relabel and disable controls.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig } from "./rig.mjs";

let rig, page;
before(async () => {
  rig = await openRig();
  page = await rig.open();
});
after(async () => { await rig.close(); });

const close = (a, b, rel = 1e-4) => Math.abs(a - b) <= rel * Math.max(1, Math.abs(b));

describe("tables against the layout", () => {
  test("every float's range, default, skew and unit", async () => {
    const params = await page.ui((ui) => ui.PARAMS);
    const ids = Object.keys(rig.layout.params).filter((id) => rig.layout.params[id].kind === "float");
    assert.deepEqual(Object.keys(params).sort(), ids.sort());
    for (const id of ids) {
      const want = rig.layout.params[id], have = params[id];
      assert.ok(close(have.min, want.start) && close(have.max, want.end), id + " range");
      assert.ok(close(have.def, want.default), id + " default " + have.def + " vs " + want.default);
      assert.ok(close(have.skew, want.skew), id + " skew " + have.skew + " vs " + want.skew);
      assert.equal(have.unit, want.label, id + " unit");
    }
  });

  test("the start values of choices and switches are the parameters' defaults", async () => {
    // The fake answers the relays with the layout's defaults; read the page's own start copy
    // from a page whose relays never answer.
    const quiet = await rig.open({ program: { holdRelays: true } });
    const values = await quiet.ui((ui) => ui.values);
    for (const [id, p] of Object.entries(rig.layout.params)) {
      if (p.kind === "float") assert.ok(close(values[id], p.default), id);
      else assert.equal(values[id], p.kind === "choice" ? Math.round(p.default) : p.default, id);
    }
    await quiet.context().close();
  });
});

describe("pure helpers", () => {
  test("toNorm and fromNorm", async () => {
    const rows = await page.ui((ui) => {
      const band = ui.PARAMS.eq1_b1_freq, gain = ui.PARAMS.inputGain, q = ui.PARAMS.eq1_b1_q;
      return {
        centre: ui.toNorm(band, 800), back: ui.fromNorm(band, 0.5),
        gainMid: ui.toNorm(gain, 0), below: ui.toNorm(gain, -99), above: ui.fromNorm(gain, 2),
        qRound: ui.fromNorm(q, ui.toNorm(q, 3.3)), skewed: ui.toNorm(q, 1),
      };
    });
    assert.ok(close(rows.centre, 0.5, 1e-6));
    assert.ok(close(rows.back, 800, 1e-6));
    assert.equal(rows.gainMid, 0.5);
    assert.equal(rows.below, 0);
    assert.equal(rows.above, 24);
    assert.ok(close(rows.qRound, 3.3, 1e-9));
    assert.ok(close(rows.skewed, Math.pow(0.9 / 17.9, 0.35), 1e-9));
  });

  test("parseTypedValue", async () => {
    const rows = [
      ["eq1_b1_freq", "2,5k", 2500], ["eq1_b1_freq", " 440 Hz ", 440], ["eq1_b1_freq", "1.2kHz", 1200],
      ["dryWet", "200", 100], ["dryWet", "-5", 0], ["dryWet", "65%", 65], ["inputGain", "+3db", 3],
      ["inputGain", "-.5", -0.5], ["rv1_predelay", "0.5s", 200], ["rv1_decay", "120ms", 0.12],
      ["rv1_decay", "50ms", 0.1], ["rv1_decay", "2.25", 2.25],
      ["dryWet", "5.", null], ["dryWet", "abc", null], ["dryWet", "", null], ["dryWet", "1e3", null],
      ["dryWet", "5 5", null], ["dryWet", "Infinity", null],
    ];
    const got = await page.ui((ui, rows) => rows.map(([id, text]) => ui.parseTypedValue(ui.PARAMS[id], text)), rows);
    rows.forEach(([id, text, want], i) => {
      if (want === null) assert.equal(got[i], null, id + " " + JSON.stringify(text));
      else assert.ok(close(got[i], want, 1e-9), id + " " + JSON.stringify(text) + " gave " + got[i]);
    });
  });

  test("formatHz and formatValue", async () => {
    const rows = [
      ["hz", 1250, "1.25 kHz"], ["hz", 12500, "12.5 kHz"], ["hz", 440, "440 Hz"], ["hz", 0.4, "0.4 Hz"],
      ["hz", 99.94, "99.9 Hz"], ["hz", 10000, "10.0 kHz"],
      ["inputGain", 3, "+3.0 dB"], ["inputGain", -0.3, "-0.3 dB"], ["inputGain", 0, "0.0 dB"],
      ["dryWet", 65, "65%"], ["eq1_b1_q", 0.709, "0.71"], ["rv1_decay", 1, "1.00 s"],
      ["rv1_predelay", 200, "200.0 ms"], ["eq1_b1_freq", 2500, "2.50 kHz"],
    ];
    const got = await page.ui((ui, rows) => rows.map(([id, v]) => (id === "hz" ? ui.formatHz(v) : ui.formatValue(ui.PARAMS[id], v))), rows);
    rows.forEach(([id, v, want], i) => assert.equal(got[i], want, id + " " + v));
  });

  test("chain text is filtered with stage 0 first", async () => {
    const rows = [["5,0,5,40,x,3", [0, 5, 3]], ["", [0]], ["3, 1 ,2", [0, 3, 1, 2]], ["31,32,-1", [0, 31]]];
    const got = await page.ui((ui, rows) => rows.map(([t]) => ui.parseChainText(t)), rows);
    rows.forEach(([text, want], i) => assert.deepEqual(got[i], want, text));
  });
});

describe("setValue and dependent states", () => {
  test("a non-finite value changes nothing: page, controls or program", async () => {
    const result = await page.ui(async (ui) => {
      const knob = ui.createKnob("outputGain");
      document.getElementById("grid").append(knob);
      ui.setValue("outputGain", 2);
      await new Promise((r) => setTimeout(r, 50));
      const pushes = window.__fake.log.filter((e) => e.type === "param" && e.id === "outputGain").length;
      ui.setValue("outputGain", NaN);
      ui.setValue("outputGain", Infinity);
      await new Promise((r) => setTimeout(r, 50));
      const after = window.__fake.log.filter((e) => e.type === "param" && e.id === "outputGain").length;
      const shown = knob.querySelector(".knob-readout").textContent;
      knob.remove();
      return { value: ui.values.outputGain, shown, pushes, after };
    });
    assert.deepEqual(result, { value: 2, shown: "+2.0 dB", pushes: 1, after: 1 });
  });

  test("moving a macro knob applies the macros: once per frame however many moves, never for the program's own values", async () => {
    const counts = await page.ui(async (ui) => {
      const knob = ui.createKnob("macroBody");
      document.getElementById("grid").append(knob);
      const applied = () => window.__fake.log.filter((e) => e.type === "call" && e.name === "applyMacros").length;
      const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
      const at = (y) => ({ bubbles: true, cancelable: true, pointerId: 5, clientX: 10, clientY: y, buttons: 1 });
      await nextFrame();
      const start = applied();
      knob.dispatchEvent(new PointerEvent("pointerdown", at(300)));
      for (let i = 1; i <= 5; i++) knob.dispatchEvent(new PointerEvent("pointermove", at(300 - 4 * i)));
      await nextFrame();
      const once = applied() - start;
      knob.dispatchEvent(new PointerEvent("pointermove", at(250)));
      knob.dispatchEvent(new PointerEvent("pointerup", at(250)));
      await nextFrame();
      const twice = applied() - start;
      ui.setValue("macroBody", 10, false);
      await nextFrame();
      const after = applied() - start;
      knob.remove();
      return [once, twice, after];
    });
    assert.deepEqual(counts, [1, 2, 2]);
  });

  test("dimming and captions follow other values", async () => {
    const rows = await page.ui((ui) => {
      const grid = document.getElementById("grid");
      const ids = ["eq3_b2_gain", "eq3_b2_freq", "eq3_res", "eq3_hp_freq", "ds4_drive"];
      const made = ids.map((id) => ui.createKnob(id));
      made.push(ui.createSelect("eq3_b2_type"));
      grid.append(...made);
      const dim = (id) => document.querySelector('[data-param="' + id + '"]').classList.contains("dimmed");
      const out = [];
      const snap = (name) => out.push([name, ids.concat("eq3_b2_type").map(dim), document.querySelector('[data-param="ds4_drive"] .knob-label').textContent]);
      ui.refreshConditionalStates();
      snap("start");
      ui.setValue("eq3_b2_type", 3); snap("notch");
      ui.setValue("eq3_b2_on", false); snap("band off");
      ui.setValue("eq3_b2_on", true); ui.setValue("eq3_b2_type", 0);
      ui.setValue("eq3_hp_on", false); snap("hp off");
      ui.setValue("eq3_lp_slope", 0); snap("lp 6 dB");
      ui.setValue("ds4_type", 9); snap("bit crush");
      ui.setValue("ds4_type", 1); snap("hard clip");
      made.forEach((m) => m.remove());
      ui.setValue("eq3_hp_on", true); ui.setValue("eq3_lp_slope", 1);
      return out;
    });
    //            gain   freq   res    hp     drive  type
    const want = [
      ["start", [false, false, false, false, false, false], "Drive"],
      ["notch", [true, false, false, false, false, false], "Drive"],
      ["band off", [true, true, false, false, false, true], "Drive"],
      ["hp off", [false, false, false, true, false, false], "Drive"],
      ["lp 6 dB", [false, false, true, true, false, false], "Drive"],
      ["bit crush", [false, false, true, true, false, false], "Crush"],
      ["hard clip", [false, false, true, true, false, false], "Drive"],
    ];
    assert.deepEqual(rows, want);
  });

  test("the simplified view's knobs are unavailable when none of their stages is live", async () => {
    const rows = await page.ui((ui) => {
      const easy = document.getElementById("easy");
      const knobs = ["macroCrunch", "macroSpace", "eq1_b2_freq"].map((id) => ui.createKnob(id, { big: true }));
      easy.append(...knobs);
      const panelCopy = ui.createKnob("macroCrunch");
      document.getElementById("grid").append(panelCopy);
      const state = () => knobs.map((k) => (k.classList.contains("unavailable") ? k.title : "")).concat(panelCopy.classList.contains("unavailable"));
      const out = [];
      ui.setChainOrder([0, 1, 2, 3, 4, 5, 6, 20]); out.push(state());
      ui.setChainOrder([0, 2, 4, 6, 20]); out.push(state());
      ui.setChainOrder([0, 1, 2, 4]); ui.setValue("dist1On", false); out.push(state());
      ui.setValue("dist1On", true); ui.setChainOrder([0, 1, 2, 3, 4, 5, 6, 20]); ui.setValue("reverb1On", false); out.push(state());
      knobs.forEach((k) => k.remove()); panelCopy.remove();
      return out;
    });
    const crunch = "Crunch drives Dist 1, Dist 2 and the Shaper - none of them is in the chain";
    const space = "Space is the reverb, and it is not in the chain";
    assert.deepEqual(rows, [
      ["", "", "", false],
      [crunch, "", "", false],
      [crunch, space, "", false],
      ["", "", "", false], // a switched-off reverb still counts for Space
    ]);
  });
});
