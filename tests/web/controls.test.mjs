// Controls in the real browser: knob drags, wheel, double-click and typing; the choice,
// dropdown, toggle and section switch; and the window manners of a plug-in.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig } from "./rig.mjs";

let rig;
before(async () => { rig = await openRig(); });
after(async () => { await rig.close(); });

// A page with the given controls built into the grid.
async function withControls(build, options) {
  const page = await rig.open(options);
  await page.ui((ui, src) => {
    const grid = document.getElementById("grid");
    grid.replaceChildren(...new Function("ui", "return (" + src + ")(ui);")(ui));
  }, build.toString());
  return page;
}

// In the grid: the simplified view holds knobs of some of the same ids.
const readout = (page, id) => page.textContent('#grid .knob[data-param="' + id + '"] .knob-readout');
const fakeValue = (page, id) => page.fake((fake, id) => fake.values[id], id);
const dialCentre = async (page, id) => {
  const box = await page.locator('#grid .knob[data-param="' + id + '"] .knob-dial').boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

async function drag(page, id, dy, { shift = false, steps = 10, pauseMs = 0 } = {}) {
  const c = await dialCentre(page, id);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  const seen = [];
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(c.x, c.y + (dy * i) / steps);
    if (pauseMs) await page.waitForTimeout(pauseMs);
    seen.push(await readout(page, id));
  }
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
  return seen;
}

describe("knob", () => {
  test("drags: 100 px up with Shift from 0 dB gives +7.2 dB; without Shift the position moves 0.6", async () => {
    const page = await withControls((ui) => [ui.knobs(["inputGain", "outputGain"])]);
    await drag(page, "inputGain", -100, { shift: true });
    await page.waitForTimeout(80);
    assert.equal(await readout(page, "inputGain"), "+7.2 dB");
    assert.ok(Math.abs((await fakeValue(page, "inputGain")) - 7.2) < 1e-3);
    await page.ui((ui) => ui.setValue("outputGain", -24));
    await drag(page, "outputGain", -100);
    await page.waitForTimeout(80);
    assert.equal(await readout(page, "outputGain"), "+4.8 dB");
    assert.equal(await page.locator('.knob[data-param="outputGain"]').evaluate((k) => k.classList.contains("active")), false);
    await page.context().close();
  });

  test("wheel steps, double-click restores the default, the arc and pointer follow", async () => {
    const page = await withControls((ui) => [ui.knobs(["dryWet", "inputGain"])]);
    const c = await dialCentre(page, "dryWet");
    await page.mouse.move(c.x, c.y);
    await page.mouse.wheel(0, 100);
    await page.mouse.wheel(0, 100);
    await page.waitForTimeout(50);
    assert.equal(await readout(page, "dryWet"), "98%");
    await page.keyboard.down("Shift");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Shift");
    await page.waitForTimeout(50);
    assert.ok(Math.abs((await page.ui((ui) => ui.values.dryWet)) - 98.2) < 1e-9);
    await page.mouse.dblclick(c.x, c.y);
    assert.equal(await readout(page, "dryWet"), "100%");
    const dial = await page.locator('.knob[data-param="dryWet"] .knob-dial').evaluate((d) => d.style.getPropertyValue("--rot"));
    assert.equal(dial, "135.00deg");
    // A bipolar knob at 0 draws no arc; at its minimum the arc runs from 225 up to 12 o'clock.
    const arcs = await page.ui((ui) => {
      const path = () => document.querySelector('.knob[data-param="inputGain"] .knob-value').getAttribute("d");
      const atZero = path();
      ui.setValue("inputGain", -24);
      return { atZero, atMin: path(), expected: ui.arcPath(32, 32, 29, 225, 360) };
    });
    assert.equal(arcs.atZero, "");
    assert.equal(arcs.atMin, arcs.expected);
    await page.context().close();
  });

  test("typing: Enter, Tab and blur commit, Escape cancels, bad text changes nothing", async () => {
    const page = await withControls((ui) => [ui.knobs(["eq2_b1_freq", "rv1_predelay", "rv1_decay"])]);
    const type = async (id, text, key) => {
      await page.click('.knob[data-param="' + id + '"] .knob-readout');
      const input = page.locator('.knob[data-param="' + id + '"] .knob-input');
      await input.fill(text);
      if (key === "blur") await page.mouse.click(5, 5);
      else await input.press(key);
      await page.waitForTimeout(30);
      return readout(page, id);
    };
    await page.click('.knob[data-param="eq2_b1_freq"] .knob-readout');
    assert.equal(await page.inputValue('.knob[data-param="eq2_b1_freq"] .knob-input'), "60");
    await page.keyboard.press("Escape");
    assert.equal(await type("eq2_b1_freq", "2,5k", "Enter"), "2.50 kHz");
    assert.equal(await type("rv1_predelay", "0.5s", "Tab"), "200.0 ms");
    assert.equal(await type("rv1_decay", "120ms", "blur"), "0.12 s");
    assert.equal(await type("rv1_decay", "3", "Escape"), "0.12 s");
    assert.equal(await type("rv1_decay", "5.", "Enter"), "0.12 s");
    assert.equal(await type("rv1_decay", "abc", "Enter"), "0.12 s");
    // A drag on another knob commits the typing, as a click elsewhere does.
    await page.click('.knob[data-param="rv1_decay"] .knob-readout');
    await page.locator('.knob[data-param="rv1_decay"] .knob-input').fill("4");
    await drag(page, "rv1_predelay", 20, { steps: 2 });
    assert.equal(await readout(page, "rv1_decay"), "4.00 s");
    const editing = await page.locator(".knob.editing").count();
    assert.equal(editing, 0);
    assert.ok(Math.abs((await fakeValue(page, "eq2_b1_freq")) - 2500) < 0.01);
    await page.context().close();
  });

  test("mirrors follow their knob; a mirror of another range is left out", async () => {
    const page = await withControls((ui) => [ui.row("knob-row", [ui.createKnob("eq1_b2_freq", { mirrors: ["eq1_b3_freq", "eq1_b3_gain"] })])]);
    await page.ui((ui) => ui.setValue("eq1_b3_freq", 5000));
    await drag(page, "eq1_b2_freq", -20);
    const v = await page.ui((ui) => [ui.values.eq1_b2_freq, ui.values.eq1_b3_freq, ui.values.eq1_b3_gain]);
    assert.equal(v[0], v[1]);
    assert.equal(v[2], 0);
    const c = await dialCentre(page, "eq1_b2_freq");
    await page.mouse.dblclick(c.x, c.y);
    const d = await page.ui((ui) => [ui.values.eq1_b2_freq, ui.values.eq1_b3_freq]);
    assert.deepEqual(d, [250, 250]);
    assert.ok(page.warnings.includes("knob eq1_b2_freq cannot mirror eq1_b3_gain: different range"), page.warnings.join("; "));
    await page.context().close();
  });

  test("a drag against echoes delayed by 50 ms never moves back", async () => {
    const page = await withControls((ui) => [ui.knobs(["eq1_b1_gain"])], { program: { echoDelayMs: 50 } });
    await page.ui((ui) => ui.setValue("eq1_b1_gain", -30));
    await page.waitForTimeout(150);
    const seen = await drag(page, "eq1_b1_gain", -150, { steps: 30, pauseMs: 8 });
    const numbers = seen.map((t) => parseFloat(t));
    for (let i = 1; i < numbers.length; i++) assert.ok(numbers[i] >= numbers[i - 1], "moved back: " + seen.join(" "));
    await page.waitForTimeout(300);
    const final = await page.ui((ui) => ui.values.eq1_b1_gain);
    assert.ok(Math.abs(final - 24) < 1e-6, String(final));
    assert.equal(await readout(page, "eq1_b1_gain"), "+24.0 dB");
    assert.ok(Math.abs((await fakeValue(page, "eq1_b1_gain")) - 24) < 1e-4);
    await page.context().close();
  });
});

describe("choices and switches", () => {
  test("segmented choice, compact slope, dropdown, toggle and section switch", async () => {
    const page = await withControls((ui) => [ui.panel("EQ 2", "eq2On", [ui.row("knob-row", [
      ui.createCombo("oversample"), ui.createCombo("eq2_hp_slope", { compact: true, label: "Slope dB/oct" }),
      ui.createSelect("eq2_b1_type"), ui.createToggle("autoGain")])])]);
    assert.deepEqual(await page.locator('[data-param="eq2_hp_slope"] .toggle').allTextContents(), ["6", "12", "24", "48"]);
    await page.click('[data-param="eq2_hp_slope"] .toggle >> text="48"');
    await page.click('[data-param="oversample"] .toggle >> text="8x"');
    await page.selectOption('[data-param="eq2_b1_type"] select', "3");
    await page.click('[data-param="autoGain"]');
    let headClicks = 0;
    await page.exposeFunction("headClicked", () => headClicks++);
    await page.evaluate(() => document.querySelector(".panel-head").addEventListener("click", () => window.headClicked()));
    await page.click(".section-switch");
    await page.waitForTimeout(80);
    const fake = await page.fake((f) => [f.values.eq2_hp_slope, f.values.oversample, f.values.eq2_b1_type, f.values.autoGain, f.values.eq2On]);
    assert.deepEqual(fake, [3, 3, 3, false, false]);
    assert.equal(headClicks, 0);
    assert.equal(await page.locator("#grid .panel").evaluate((p) => p.classList.contains("bypassed")), true);
    assert.equal(await page.locator('[data-param="oversample"] .toggle.on').textContent(), "8x");
    assert.equal(await page.locator('[data-param="autoGain"]').evaluate((b) => b.classList.contains("on")), false);
    await page.context().close();
  });

  test("the program's values reach the controls; a non-finite slider value is ignored", async () => {
    const page = await withControls((ui) => [ui.knobs(["ceiling"]), ui.createCombo("ph1_stages"), ui.createToggle("clip2On")]);
    await page.fake((fake) => {
      fake.setParam("ceiling", -6);
      fake.setParam("ph1_stages", 4);
      fake.setParam("clip2On", false);
    });
    await page.waitForTimeout(50);
    await page.fake((fake) => fake.sendToPage("__juce__sliderceiling", { eventType: "valueChanged", value: "NaN" }));
    await page.waitForTimeout(50);
    assert.equal(await readout(page, "ceiling"), "-6.0 dB");
    assert.equal(await page.locator('[data-param="ph1_stages"] .toggle.on').textContent(), "12");
    assert.equal(await page.locator('[data-param="clip2On"]').evaluate((b) => b.classList.contains("on")), false);
    await page.context().close();
  });
});

describe("layout", () => {
  test("panels wrap their knobs instead of shrinking them; the Output panel stays 320 px; the display keeps 150 px", async () => {
    const many = ["ds1_drive", "ds1_bias", "ds1_tone", "ds1_mix", "ds1_out", "ws1_amount", "ws1_harmonics", "ws1_symmetry", "ws1_mix", "ws1_out", "rv1_size", "rv1_decay", "rv1_damp", "rv1_mix"];
    const page = await withControls((ui) => [
      ui.panel("Wide", "dist1On", [ui.row("knob-row", ["ds1_drive", "ds1_bias", "ds1_tone", "ds1_mix", "ds1_out", "ws1_amount", "ws1_harmonics", "ws1_symmetry", "ws1_mix", "ws1_out", "rv1_size", "rv1_decay", "rv1_damp", "rv1_mix"].map((id) => ui.createKnob(id)))]),
      ui.panel("Output", null, [ui.knobs(["inputGain", "dryWet", "outputGain", "ceiling"])]),
    ]);
    const sizes = await page.evaluate((many) => ({
      output: document.querySelectorAll("#grid > .panel")[1].getBoundingClientRect().width,
      widths: many.map((id) => document.querySelector('.knob[data-param="' + id + '"] .knob-dial').getBoundingClientRect().width),
      // A caption wider than the dial widens its knob rather than running into the next one.
      overhangs: many.filter((id) => {
        const knob = document.querySelector('.knob[data-param="' + id + '"]');
        return knob.querySelector(".knob-label").getBoundingClientRect().width > knob.getBoundingClientRect().width + 0.5;
      }),
      rows: new Set(many.map((id) => Math.round(document.querySelector('.knob[data-param="' + id + '"]').getBoundingClientRect().top))).size,
    }), many);
    assert.equal(sizes.output, 320);
    assert.ok(sizes.widths.every((w) => w === 58), sizes.widths.join(","));
    assert.deepEqual(sizes.overhangs, []);
    assert.ok(sizes.rows >= 2);
    await page.ui((ui) => {
      const tall = ui.panel("Tall", null, Array.from({ length: 8 }, () => ui.knobs(["ph1_rate", "ph1_depth"])));
      document.getElementById("grid").prepend(tall);
    });
    const canvas = await page.evaluate(() => document.querySelector("canvas.eq-display").getBoundingClientRect().height);
    const grid = await page.evaluate(() => { const g = document.getElementById("grid"); return [g.scrollHeight > g.clientHeight, g.getBoundingClientRect().bottom]; });
    assert.ok(canvas >= 150, "canvas " + canvas);
    assert.deepEqual([grid[0], grid[1] <= 900 - 14 + 0.5], [true, true]);
    await page.context().close();
  });
});

describe("window manners", () => {
  test("no context menu, wheel consumed on knobs, no text selected by a drag", async () => {
    const page = await withControls((ui) => [ui.knobs(["dryWet"])]);
    const prevented = await page.evaluate(() => {
      const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.getElementById("grid").dispatchEvent(menu);
      const wheel = new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: 10 });
      document.querySelector(".knob").dispatchEvent(wheel);
      return [menu.defaultPrevented, wheel.defaultPrevented];
    });
    assert.deepEqual(prevented, [true, true]);
    await page.mouse.move(200, 60);
    await page.mouse.down();
    await page.mouse.move(1100, 880, { steps: 5 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => String(window.getSelection())), "");
    await page.context().close();
  });
});
