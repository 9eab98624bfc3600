// Controls in the real browser: knob drags, wheel, double-click and typing; the choice,
// dropdown, toggle and section switch; and the window manners of a plug-in.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig, hostStory } from "./rig.mjs";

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

  // The knob moves in normalised steps through the parameter's own skew (the program's layout):
  // a drag of n px moves the position 0.006 n (0.0015 with Shift), a notch 0.01 (0.002).
  test("drags and wheel steps on skewed knobs follow the mapping's formula", async () => {
    const ids = ["eq2_b1_freq", "eq2_b1_q", "rv1_decay"];
    const page = await withControls((ui) => [ui.knobs(["eq2_b1_freq", "eq2_b1_q", "rv1_decay"])]);
    const rows = [
      ["eq2_b1_freq", 60, "drag", -50, false, 0.3], ["eq2_b1_freq", 1000, "wheel", 3, false, 0.03],
      ["eq2_b1_q", 1, "drag", 30, false, -0.18], ["eq2_b1_q", 5, "wheel", -2, true, -0.004],
      ["rv1_decay", 1, "drag", -40, true, 0.06], ["rv1_decay", 8, "wheel", 5, false, 0.05],
    ];
    for (const [id, start, how, amount, shiftKey, delta] of rows) {
      const got = await page.ui((ui, { id, start, how, amount, shiftKey }) => {
        ui.setValue(id, start);
        const knob = document.querySelector('.knob[data-param="' + id + '"]');
        const at = (y) => ({ bubbles: true, cancelable: true, pointerId: 3, clientX: 10, clientY: y, shiftKey, buttons: 1 });
        if (how === "drag") {
          knob.dispatchEvent(new PointerEvent("pointerdown", at(400)));
          knob.dispatchEvent(new PointerEvent("pointermove", at(400 + amount)));
          knob.dispatchEvent(new PointerEvent("pointerup", at(400 + amount)));
        } else {
          for (let i = 0; i < Math.abs(amount); i++)
            knob.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: amount > 0 ? -100 : 100, shiftKey }));
        }
        return ui.values[id];
      }, { id, start, how, amount, shiftKey });
      const { start: min, end: max, skew } = rig.layout.params[id];
      const position = Math.min(1, Math.max(0, Math.pow((start - min) / (max - min), skew) + delta));
      const want = min + (max - min) * Math.pow(position, 1 / skew);
      assert.ok(Math.abs(got - want) <= 1e-4 * Math.max(1, want), id + " from " + start + " by " + how + " " + amount + ": " + got + ", want " + want);
    }
    assert.ok(ids.every((id) => rig.layout.params[id].skew < 0.5), "the rows are skewed");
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

describe("host gestures", () => {
  // Every way of moving a knob, on a mirrored knob: one gesture on each parameter it moves.
  test("drag, typed value, double-click and a wheel burst are one gesture each, on the knob and its mirror", async () => {
    const page = await withControls((ui) => [ui.row("knob-row", [ui.createKnob("eq1_b2_freq", { mirrors: ["eq1_b3_freq"] })])]);
    const stories = async () => [await hostStory(page, "eq1_b2_freq"), await hostStory(page, "eq1_b3_freq")];
    const clear = () => page.fake((f) => { f.log.length = 0; });
    const c = await dialCentre(page, "eq1_b2_freq");
    const rows = [
      ["drag", async () => drag(page, "eq1_b2_freq", -30, { steps: 3 }), "begin v v v end"],
      ["typed", async () => {
        await page.click('.knob[data-param="eq1_b2_freq"] .knob-readout');
        await page.keyboard.type("3k");
        await page.keyboard.press("Enter");
      }, "begin v end"],
      // The two presses of a double-click touch without changing; the reset is its own gesture.
      ["double-click", async () => page.mouse.dblclick(c.x, c.y), "begin end begin end begin v end"],
      ["wheel burst", async () => {
        await page.mouse.move(c.x, c.y);
        for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -100);
        await page.waitForTimeout(100);
        const open = await stories();
        await page.waitForTimeout(400);
        assert.deepEqual(open, ["begin v v v v", "begin v v v v"], "still open 100 ms after the last notch");
      }, "begin v v v v end"],
      // A press on the knob ends the burst at once, before its own gesture begins.
      ["wheel then press", async () => {
        await page.mouse.move(c.x, c.y);
        await page.mouse.wheel(0, 100);
        await page.mouse.down();
        await page.mouse.up();
      }, "begin v end begin end"],
    ];
    for (const [name, act, want] of rows) {
      await clear();
      await act();
      await page.waitForTimeout(60);
      assert.deepEqual(await stories(), [want, want], name);
    }
    assert.deepEqual(await page.fake((f) => [...f.touching]), []);
    await page.context().close();
  });

  test("no gesture is left open: a knob removed mid-drag, a view switch mid-burst, a relay not yet ready", async () => {
    const page = await rig.open();
    const knob = '#grid .knob[data-param="eq1_out"]';
    const box = await page.locator(knob + " .knob-dial").boundingBox();
    await page.mouse.move(box.x + 20, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + 20, box.y + 10, { steps: 2 });
    // Enter on a focused block rebuilds the panel under the pointer.
    await page.locator('#chain .chain-stage[data-stage="2"]').focus();
    await page.keyboard.press("Enter");
    await page.mouse.move(box.x + 20, box.y, { steps: 2 });
    await page.mouse.up();
    assert.equal(await hostStory(page, "eq1_out"), "begin v v end");
    // The program's later values show again.
    await page.fake((f) => f.setParam("eq1_out", -6));
    await page.waitForTimeout(50);
    assert.equal(await page.ui((ui) => ui.values.eq1_out), -6);

    const dial = await page.locator('#grid .knob[data-param="eq2_out"] .knob-dial').boundingBox();
    await page.mouse.move(dial.x + 20, dial.y + 20);
    await page.mouse.wheel(0, -100);
    await page.click(".view-button:text-is('Easy')");
    assert.equal(await hostStory(page, "eq2_out"), "begin v end", "ended by the switch, not 300 ms later");
    await page.context().close();

    // Before the relays are ready the gesture waits with its value and keeps its order.
    const early = await rig.open({ program: { holdRelays: true } });
    await early.ui((ui) => {
      const g = ui.openGesture(["inputGain", "outputGain"]);
      ui.setValue("inputGain", 3);
      ui.setValue("inputGain", 4);
      ui.asGesture(["outputGain"], () => ui.setValue("outputGain", -2));
      window.__early = g;
    });
    await early.fake((f) => f.releaseRelays());
    await early.waitForTimeout(50);
    const open = [await hostStory(early, "inputGain"), await hostStory(early, "outputGain")];
    await early.evaluate(() => window.__early.end());
    await early.waitForTimeout(50);
    assert.deepEqual(open, ["begin v", "begin v"]);
    assert.deepEqual([await hostStory(early, "inputGain"), await hostStory(early, "outputGain")], ["begin v end", "begin v end"]);
    await early.context().close();
  });
});

describe("echoes", () => {
  // The fake keeps every echo until the test lets it through: late echoes without timing races.
  const queued = { program: { queueEchoes: true } };
  const flush = (page, n) => page.fake((f, n) => f.flushEchoes(n === null ? Infinity : n), n === undefined ? null : n);

  test("a value from the program just after a drag shows at once; late echoes never rewind", async () => {
    const page = await withControls((ui) => [ui.knobs(["inputGain"])], queued);
    const c = await dialCentre(page, "inputGain");
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 40, { steps: 8 });
    await flush(page); // every echo back while the knob is still held
    await page.mouse.up();
    assert.equal(await readout(page, "inputGain"), "+11.5 dB");
    await page.fake((f) => f.setParam("inputGain", -12)); // an undo, a preset step, the host
    await flush(page);
    await page.waitForTimeout(30);
    assert.equal(await readout(page, "inputGain"), "-12.0 dB");

    // A drag whose echoes all come after the release, one at a time, with a program value last.
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 40, { steps: 8 });
    await page.mouse.up();
    const seen = [];
    for (let i = 0; i < 8; i++) { await flush(page, 1); seen.push(await readout(page, "inputGain")); }
    assert.deepEqual([...new Set(seen)], ["-0.5 dB"], "the late echoes moved it: " + seen.join(" "));
    await page.fake((f) => f.setParam("inputGain", 6));
    await flush(page);
    await page.waitForTimeout(30);
    assert.equal(await readout(page, "inputGain"), "+6.0 dB");
    await page.context().close();
  });

  // 20 notches, each echo coming back four notches late, as 40 ms echoes do 10 ms apart.
  test("twenty wheel notches against late echoes end twenty steps up, on a knob and on a band's Q", async () => {
    const page = await withControls((ui) => [ui.knobs(["dryWet"])], queued);
    await page.ui((ui) => ui.setValue("dryWet", 0));
    await flush(page);
    const c = await dialCentre(page, "dryWet");
    await page.mouse.move(c.x, c.y);
    for (let i = 1; i <= 20; i++) {
      await page.mouse.wheel(0, -100);
      if (i > 4) await flush(page, 1);
    }
    await flush(page);
    await page.waitForTimeout(30);
    assert.equal(await readout(page, "dryWet"), "20%");

    const q = await page.ui(async (ui) => {
      ui.selectStage(2);
      for (let i = 0; i < 200 && (!ui.frame || ui.frame.stage !== 2); i++) await new Promise((r) => setTimeout(r, 20));
      const canvas = document.querySelector("canvas.eq-display");
      const w = canvas.clientWidth, ph = ui.plotHeight(canvas.clientHeight);
      const r = canvas.getBoundingClientRect();
      return { x: r.left + ui.freqToX(ui.values.eq2_b1_freq, w), y: r.top + ui.gainToY(ui.values.eq2_b1_gain, ph), start: ui.toNorm(ui.PARAMS.eq2_b1_q, ui.values.eq2_b1_q) };
    });
    await page.mouse.move(q.x, q.y);
    for (let i = 1; i <= 20; i++) {
      await page.mouse.wheel(0, -100);
      if (i > 4) await flush(page, 1);
    }
    await flush(page);
    await page.waitForTimeout(30);
    const end = await page.ui((ui) => ui.toNorm(ui.PARAMS.eq2_b1_q, ui.values.eq2_b1_q));
    assert.ok(Math.abs(end - q.start - 0.4) < 1e-9, "Q position moved " + (end - q.start));
    await page.context().close();
  });
});

describe("the wheel's direction", () => {
  // One event per row on a knob at 50 %: up, down, sideways, sideways with Shift, none at all.
  test("a sideways swipe changes nothing; Shift's sideways movement steps finely its way", async () => {
    const page = await withControls((ui) => [ui.knobs(["dryWet"])]);
    const rows = [
      [{ deltaY: -100 }, 51], [{ deltaY: 100 }, 49], [{ deltaX: 100 }, 50], [{ deltaX: -100 }, 50],
      [{ deltaX: 100, shiftKey: true }, 49.8], [{ deltaX: -100, shiftKey: true }, 50.2], [{}, 50],
    ];
    for (const [event, want] of rows) {
      const got = await page.ui((ui, event) => {
        ui.setValue("dryWet", 50);
        const wheel = new WheelEvent("wheel", Object.assign({ bubbles: true, cancelable: true, deltaX: 0, deltaY: 0 }, event));
        document.querySelector('.knob[data-param="dryWet"]').dispatchEvent(wheel);
        return ui.values.dryWet;
      }, event);
      assert.ok(Math.abs(got - want) < 1e-9, JSON.stringify(event) + " gave " + got);
    }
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
