// Screenshots of the page with the fake program, for looking at by eye:
//   node tests/web/screenshots.mjs [out-folder]
// Every stage kind's display with fake frames, and a sheet of each kind of control in its states.
import path from "node:path";
import { mkdirSync } from "node:fs";
import { openRig, repoRoot } from "./rig.mjs";

const out = process.argv[2] || path.join(repoRoot, "build", "screenshots");
mkdirSync(out, { recursive: true });
const rig = await openRig();

const stages = [["eq", 0], ["dist", 1], ["shaper", 5], ["reverb", 20], ["phaser", 22], ["flanger", 24], ["filter", 26], ["clip", 28]];
const page = await rig.open();
// A lit, audible reverb and a boosted EQ read better than the silent defaults.
await page.ui((ui) => {
  ui.setValue("reverb1On", true);
  ui.setValue("rv1_mix", 45);
  ui.setValue("rv1_decay", 2.4);
  ui.setValue("rv1_predelay", 40);
  ui.setValue("eq1_b2_gain", 4.5);
  ui.setValue("eq1_b3_gain", -3);
  ui.setValue("eq1_b4_gain", 2);
  ui.setValue("eq1_b4_q", 0.6);
});
for (const [name, id] of stages) {
  await page.ui((ui, id) => ui.selectStage(id), id);
  await page.waitForTimeout(250);
  await page.screenshot({ path: path.join(out, "display-" + name + ".png") });
}

// A sheet of controls in their states, built with the page's own builders.
await page.ui((ui) => {
  ui.selectStage(2);
  const grid = document.getElementById("grid");
  grid.replaceChildren();
  const sheet = ui.panel("Controls", "eq2On", [
    ui.knobs(["inputGain", "dryWet", "eq2_b1_freq", "eq2_b1_q", "rv1_decay", "rv1_predelay"]),
    ui.row("knob-row", [ui.createCombo("oversample"), ui.createCombo("eq2_hp_slope", { compact: true, label: "Slope dB/oct" }), ui.createSelect("eq2_b1_type"), ui.createToggle("autoGain"), ui.createToggle("eq2_lp_on")]),
    ui.row("knob-row", [ui.createCombo("ds1_type", { className: "shape-options" })]),
  ]);
  const off = ui.panel("Bypassed", "reverb1On", [ui.knobs(["rv1_size", "rv1_mix"])]);
  grid.append(sheet, off);
  ui.setValue("inputGain", -12);
  ui.setValue("eq2_b1_freq", 3200);
  ui.setValue("eq2_b1_on", false);
  ui.refreshConditionalStates();
  const active = document.querySelector('.knob[data-param="dryWet"]');
  active.classList.add("active");
  const editing = document.querySelector('.knob[data-param="rv1_decay"] .knob-readout');
  editing.click();
});
await page.waitForTimeout(250);
await page.screenshot({ path: path.join(out, "controls.png") });

const half = await rig.open({ width: 620, height: 450 });
await half.ui((ui) => ui.selectStage(0));
await half.waitForTimeout(250);
await half.screenshot({ path: path.join(out, "half-scale.png") });

const dev = await rig.open({ bridge: false, path: "index.html#advanced" });
await dev.screenshot({ path: path.join(out, "development-view.png") });
await rig.close();
console.log("screenshots in " + out);
