// Stage panels and the Output panel in the browser: which controls each kind shows, the EQ's
// band strip and chips, EQ 1's linked bands, and a registry that does not grow.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig, settle } from "./rig.mjs";

const panelParams = (page) => page.$$eval("#grid > .panel:first-child .panel-body [data-param]", (els) => els.map((e) => e.dataset.param));
const panelLabels = (page) => page.$$eval("#grid > .panel:first-child .panel-body .knob-label", (els) => els.map((e) => e.textContent));
const select = (page, id) => page.ui((ui, id) => ui.selectStage(id), id);
const ids = (prefix, list) => list.map((s) => prefix + s);

const KINDS = [
  { id: 2, title: "EQ 2", params: ids("eq2_", ["hp_freq", "hp_slope", "lp_freq", "lp_slope", "res", "out", "b1_type", "b1_freq", "b1_gain", "b1_q"]),
    labels: ["HP", "LP", "Resonance", "Stage Out", "Freq", "Gain", "Q"] },
  { id: 1, title: "Distortion 1", params: ids("ds1_", ["type", "drive", "bias", "tone", "mix", "out"]) },
  { id: 5, title: "Wave Shaper 1", params: ids("ws1_", ["type", "amount", "harmonics", "symmetry", "mix", "out"]) },
  { id: 28, title: "Clip Distortion 1", params: ids("cl1_", ["input", "drive", "tone", "symmetry", "clipfilter", "mix", "shelffreq", "shelfgain", "lpfilter", "output"]),
    headings: ["Into the circuit", "The clip circuit", "On the way out"] },
  { id: 26, title: "Filter 1", params: ids("ft1_", ["type", "cutoff", "resonance", "drive", "slope", "envamount", "envattack", "envrelease", "lforate", "lfodepth", "mix"]),
    headings: ["Type", "Followed by the kick", "Swept"] },
  { id: 20, title: "Reverb 1", params: ids("rv1_", ["size", "decay", "damp", "diffusion", "predelay", "modrate", "moddepth", "width", "lowcut", "highcut", "mix"]) },
  { id: 23, title: "Phaser 2", params: ids("ph2_", ["stages", "rate", "depth", "feedback", "centre", "spread", "mix"]) },
  { id: 24, title: "Flanger 1", params: ids("fl1_", ["rate", "depth", "delay", "feedback", "spread", "mix"]) },
];

describe("stage panels", () => {
  let rig;
  before(async () => { rig = await openRig(); });
  after(async () => { await rig.close(); });

  test("each kind's panel holds its controls in order, titled and switched by its stage", async () => {
    const page = await rig.open();
    for (const kind of KINDS) {
      await select(page, kind.id);
      assert.deepEqual(await panelParams(page), kind.params, kind.title);
      const head = await page.$eval("#grid > .panel:first-child", (p) => ({ title: p.querySelector(".panel-head span").textContent, section: p.dataset.section }));
      assert.equal(head.title, kind.title);
      assert.ok(head.section.endsWith("On"), kind.title);
      if (kind.labels) assert.deepEqual(await panelLabels(page), kind.labels, kind.title);
      if (kind.headings) {
        const heads = await page.$$eval("#grid > .panel:first-child .cut-head .combo-label", (els) => els.map((e) => e.textContent));
        assert.deepEqual(heads, kind.headings, kind.title);
      }
    }
    await select(page, 2);
    const slope = await page.$$eval('[data-param="eq2_hp_slope"] .toggle', (els) => els.map((e) => e.textContent));
    assert.deepEqual(slope, ["6", "12", "24", "48"]);
    assert.deepEqual(page.errors, []);
  });

  test("the Output panel", async () => {
    const page = await rig.open();
    const out = await page.$eval("#grid > .panel:nth-child(2)", (p) => ({
      title: p.querySelector(".panel-head span").textContent,
      params: [...p.querySelectorAll("[data-param]")].map((e) => e.dataset.param),
      labels: [...p.querySelectorAll(".knob-label, .combo-label")].map((e) => e.textContent),
      width: p.getBoundingClientRect().width,
    }));
    assert.deepEqual(out, {
      title: "Output",
      params: ["inputGain", "dryWet", "outputGain", "ceiling", "oversample", "autoGain"],
      labels: ["Input", "Mix", "Output", "Ceiling", "Oversampling"],
      width: 320,
    });
  });

  test("each EQ remembers its band; chips switch bands on; Remove", async () => {
    const page = await rig.open();
    const strip = () => page.$eval(".band-strip", (s) => ({
      params: [...s.querySelectorAll(":scope > [data-param]")].map((e) => e.dataset.param),
      off: s.classList.contains("band-off"),
      remove: s.querySelector(".band-remove").disabled,
      on: [...s.querySelectorAll(".band-chip.on")].map((c) => c.dataset.band).join(""),
      chosen: [...s.querySelectorAll(".band-chip.selected")].map((c) => c.dataset.band).join(""),
    }));
    await select(page, 2);
    await page.click(".band-chip.band-3");
    assert.deepEqual(await strip(), { params: ["eq2_b3_type", "eq2_b3_freq", "eq2_b3_gain", "eq2_b3_q"], off: false, remove: false, on: "1234", chosen: "3" });
    await select(page, 4);
    assert.equal((await strip()).chosen, "1");
    await select(page, 2);
    assert.equal((await strip()).chosen, "3", "back on EQ 2, its own band");

    await page.click(".band-chip.band-5");
    await settle(page);
    assert.deepEqual(await strip(), { params: ["eq2_b5_type", "eq2_b5_freq", "eq2_b5_gain", "eq2_b5_q"], off: false, remove: false, on: "12345", chosen: "5" });
    assert.equal(await page.fake((f) => f.values.eq2_b5_on), true);

    await page.click(".band-remove");
    await settle(page);
    assert.equal(await page.fake((f) => f.values.eq2_b5_on), false);
    assert.deepEqual(await strip(), { params: ["eq2_b1_type", "eq2_b1_freq", "eq2_b1_gain", "eq2_b1_q"], off: false, remove: false, on: "1234", chosen: "1" });

    // The last band gone: the selection stays, the strip shows it off and Remove disabled.
    await page.ui((ui) => { for (const b of [2, 3, 4]) ui.setValue("eq2_b" + b + "_on", false); ui.removeBand(2, 1); });
    assert.deepEqual(await strip(), { params: ["eq2_b1_type", "eq2_b1_freq", "eq2_b1_gain", "eq2_b1_q"], off: true, remove: true, on: "", chosen: "1" });
    await page.click(".band-chip.band-1");
    assert.deepEqual(await strip(), { params: ["eq2_b1_type", "eq2_b1_freq", "eq2_b1_gain", "eq2_b1_q"], off: false, remove: false, on: "1", chosen: "1" });
  });

  test("EQ 1 shows Bands 2 + 3, whose Freq moves both bands even when set apart", async () => {
    const page = await rig.open();
    assert.equal(await page.locator("#grid .linked-group").count(), 1);
    const linked = await page.$$eval("#grid .linked-group [data-param]", (els) => els.map((e) => e.dataset.param));
    assert.deepEqual(linked, ["eq1_b2_freq", "eq1_b2_q", "eq1_b2_gain"]);
    await page.ui((ui) => { ui.setValue("eq1_b2_freq", 300); ui.setValue("eq1_b3_freq", 2000); });
    await page.click('#grid .linked-group [data-param="eq1_b2_freq"] .knob-readout');
    await page.keyboard.type("1.2k");
    await page.keyboard.press("Enter");
    await settle(page);
    const v = await page.fake((f) => [f.values.eq1_b2_freq, f.values.eq1_b3_freq]);
    assert.ok(Math.abs(v[0] - 1200) < 0.5 && Math.abs(v[1] - 1200) < 0.5, String(v));
    // The selected band off fades the band's own controls, not the linked knobs that still work.
    await page.ui((ui) => { ui.setValue("eq1_b1_on", false); ui.rebuildBandStrip(); });
    const faded = await page.$$eval("#grid .band-strip.band-off .knob", (knobs) => knobs.map((k) => {
      let opacity = 1;
      for (let n = k; n && !n.classList.contains("band-strip"); n = n.parentElement) opacity *= Number(getComputedStyle(n).opacity);
      return k.dataset.param + " " + opacity.toFixed(2);
    }));
    assert.deepEqual(faded, ["eq1_b1_freq 0.32", "eq1_b1_gain 0.32", "eq1_b1_q 0.32", "eq1_b2_freq 1.00", "eq1_b2_q 1.00", "eq1_b2_gain 1.00"]);
    await select(page, 2);
    assert.equal(await page.locator("#grid .linked-group").count(), 0);
  });

  test("a switched-off stage's panel fades, still works, and its switch turns it on", async () => {
    const page = await rig.open();
    await select(page, 1);
    await page.click("#grid > .panel:first-child .panel-head .section-switch");
    assert.ok(await page.$eval("#grid > .panel:first-child", (p) => p.classList.contains("bypassed")));
    assert.equal(await page.fake((f) => f.values.dist1On), false);
    await page.click('#grid [data-param="ds1_type"] .toggle:text-is("Tape")');
    await settle(page);
    assert.equal(await page.fake((f) => f.values.ds1_type), 8);
    await page.click("#grid > .panel:first-child .panel-head .section-switch");
    assert.ok(!(await page.$eval("#grid > .panel:first-child", (p) => p.classList.contains("bypassed"))));
  });

  test("the control registry stays bounded however often stages are selected", async () => {
    const page = await rig.open();
    const size = () => page.ui((ui) => ({
      ids: Object.keys(ui.controls).length,
      records: Object.values(ui.controls).reduce((n, list) => n + list.length, 0),
      detached: Object.values(ui.controls).flat().filter((r) => !r.root.isConnected).length,
    }));
    const pass = () => page.ui((ui) => { for (const id of ui.chainOrder) ui.selectStage(id); ui.selectStage(0); });
    await pass();
    const first = await size();
    for (let i = 0; i < 49; i++) await pass();
    const later = await size();
    assert.ok(later.records <= first.records && later.ids <= first.ids, JSON.stringify({ first, later }));
    assert.equal(later.detached, 0);
  });
});
