// The display: geometry helpers, each stage kind's picture from fake frames, bad frames, and
// the editing gestures on the canvas, also under a page scale of 0.5.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig, hostStory } from "./rig.mjs";

let rig;
before(async () => { rig = await openRig(); });
after(async () => { await rig.close(); });

// Selects a stage, waits for its frame and records every text the next draw writes.
async function drawn(page, stage, setup) {
  return page.ui(async (ui, { stage, setup }) => {
    if (setup) new Function("ui", setup)(ui);
    ui.selectStage(stage);
    for (let i = 0; i < 200 && (!ui.frame || ui.frame.stage !== ui.selectedStage); i++) await new Promise((r) => setTimeout(r, 20));
    const texts = [];
    const original = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) { texts.push(String(text)); return original.call(this, text, ...rest); };
    ui.forgetBackdrop(); // drawn once and kept: this draw draws it again, with its labels
    ui.drawDisplay();
    CanvasRenderingContext2D.prototype.fillText = original;
    return texts;
  }, { stage, setup: setup || "" });
}

// Layout point of the canvas to a client point (the page may be scaled).
async function toClient(page, x, y) {
  return page.evaluate(([x, y]) => {
    const c = document.querySelector("canvas.eq-display");
    const r = c.getBoundingClientRect();
    return { x: r.left + (x * r.width) / c.clientWidth, y: r.top + (y * r.height) / c.clientHeight };
  }, [x, y]);
}
const canvasSize = (page) => page.evaluate(() => {
  const c = document.querySelector("canvas.eq-display");
  return { w: c.clientWidth, h: c.clientHeight };
});

describe("geometry", () => {
  test("keyboard, notes, decay spans, axes", async () => {
    const page = await rig.open();
    const g = await page.ui((ui) => {
      const keys = ui.keyboardKeys(1000);
      return {
        count: keys.length, first: keys[0].label, last: keys[keys.length - 1].label, firstNote: keys[0].note,
        b3: ui.noteLabel(247), a4: ui.noteLabel(440), a4Freq: ui.noteFreq(69),
        spans: [ui.decaySpan(10, 200), ui.decaySpan(0.1, 0), ui.decaySpan(1, 6)],
        x20: ui.freqToX(20, 600), x20k: ui.freqToX(20000, 600), x10: ui.freqToX(10, 600), f300: ui.xToFreq(300, 600),
        y0: ui.gainToY(0, 200), y30: ui.gainToY(30, 200), g50: ui.yToGain(50, 200), ph: ui.plotHeight(50),
        short: ui.transferPoints([0.5], 0, 0, 100).length, bad: ui.transferPoints([0, "x", 1], 0, 0, 100).length,
        nan: ui.transferPoints([0, NaN], 0, 0, 100).length, two: ui.transferPoints([-1.6, 1.6], 0, 0, 100),
        curveAt: [ui.curveValueAt([1, 2, 3, 4], 20), ui.curveValueAt([1, 2, 3, 4], 20000), ui.curveValueAt(null, 100)],
        symmetry: [100, -50].map((v) => { ui.setValue("cl3_symmetry", v); return ui.clipHandles(3, 800, 300, null)[2].y; }),
      };
    });
    assert.equal(g.first, "E0");
    assert.equal(g.last, "D\u266F10");
    assert.equal(g.firstNote, 16);
    assert.equal(g.count, 120);
    assert.equal(g.b3, "B3");
    assert.equal(g.a4, "A4");
    assert.equal(g.a4Freq, 440);
    assert.ok(Math.abs(g.spans[0].span - 11.7) < 1e-9 && g.spans[0].step === 1);
    assert.deepEqual(g.spans[1], { span: 0.5, step: 0.25 });
    assert.ok(Math.abs(g.spans[2].span - 1.156) < 1e-9 && g.spans[2].step === 0.25);
    assert.deepEqual([g.x20, g.x20k, g.x10], [0, 600, 0]);
    assert.ok(Math.abs(g.f300 - 20 * Math.sqrt(1000)) < 1e-9);
    assert.deepEqual([g.y0, g.y30, g.g50, g.ph], [100, 0, 15, 40]);
    assert.deepEqual([g.short, g.bad, g.nan], [0, 0, 0]);
    assert.deepEqual(g.two, [[0, 100], [100, 0]]);
    assert.deepEqual(g.curveAt, [1, 4, 0]);
    assert.deepEqual(g.symmetry, [300 * (0.5 - 0.35), 300 * (0.5 + 0.175)]);
    await page.context().close();
  });

  test("hit-test order: band, then a cut near the bottom, then the curve", async () => {
    const page = await rig.open();
    const rows = await page.ui((ui) => {
      const w = 800, h = 326, ph = 300;
      const flat = new Array(160).fill(0);
      ui.setValue("eq4_b2_freq", 250); ui.setValue("eq4_b2_gain", 0);
      ui.setValue("eq4_b3_freq", 1000); ui.setValue("eq4_b3_gain", -29);
      ui.setValue("eq4_hp_freq", 100);
      ui.setValue("eq4_lp_on", true); ui.setValue("eq4_lp_freq", 1000);
      const x = (f) => ui.freqToX(f, w), y = (db) => ui.gainToY(db, ph);
      const at = (px, py, curve = flat) => ui.hitTestEq(4, px, py, w, h, curve);
      const out = {
        band: at(x(250) + 5, y(0) + 5),
        closer: at((x(250) + x(1000)) / 2, 0),
        bandOverCut: at(x(1000), y(-29)),
        cut: at(x(100) + 10, ph - 10),
        cutTooHigh: at(x(100) + 10, ph - 30),
        curve: at(x(3000), y(0) + 10),
        offCurve: at(x(3000), y(0) + 12),
        keyboard: at(100, ph + 5),
      };
      for (const b of [5, 6]) ui.setValue("eq4_b" + b + "_on", true);
      out.allOn = at(x(3000), y(0));
      for (const b of [5, 6]) ui.setValue("eq4_b" + b + "_on", false);
      return out;
    });
    assert.deepEqual(rows.band, { kind: "band", band: 2, gainless: false });
    assert.equal(rows.closer, null);
    assert.equal(rows.bandOverCut.kind, "band");
    assert.deepEqual(rows.cut, { kind: "hp" });
    assert.equal(rows.cutTooHigh, null);
    assert.deepEqual(rows.curve, { kind: "curve", band: 5 });
    assert.equal(rows.offCurve, null);
    assert.deepEqual(rows.keyboard, { kind: "keyboard" });
    assert.equal(rows.allOn, null);
    await page.context().close();
  });
});

describe("pictures from fake frames", () => {
  test("each kind writes its labels", async () => {
    const page = await rig.open();
    const eq = await drawn(page, 0);
    for (const t of ["100", "1k", "10k", "+24", "+12", "-12", "-24", "1", "4", "10"]) assert.ok(eq.includes(t), "EQ lacks " + t);
    assert.deepEqual(await drawn(page, 26), ["100", "1k", "10k", "-24", "-12", "+12", "+24"]);
    const clip = await drawn(page, 28);
    for (const t of ["Tone", "Clip Filter", "Symmetry", "clip"]) assert.ok(clip.includes(t), "clip lacks " + t);
    assert.deepEqual(await drawn(page, 1), ["in", "out"]);
    assert.deepEqual(await drawn(page, 17), ["in", "out"]);
    assert.deepEqual(await drawn(page, 20, "ui.setValue('rv1_decay', 10); ui.setValue('rv1_predelay', 200);"), ["0", "11.7 s"]);
    assert.deepEqual(await drawn(page, 21, "ui.setValue('rv2_decay', 0.1); ui.setValue('rv2_predelay', 0);"), ["0", "0.5 s"]);
    assert.deepEqual(await drawn(page, 22), ["0.40 Hz", "two cycles of the phaser sweep"]);
    assert.deepEqual(await drawn(page, 25), ["0.30 Hz", "two cycles of the flanger sweep"]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("a band at 247 Hz lights the B3 key in its colour; the backing store is twice the layout", async () => {
    const page = await rig.open();
    await drawn(page, 0, "ui.setValue('eq1_b1_freq', 247);");
    const probe = await page.ui((ui) => {
      const c = document.querySelector("canvas.eq-display");
      const w = c.clientWidth, h = c.clientHeight;
      const key = ui.keyboardKeys(w).find((k) => k.label === "B3");
      const a4 = ui.keyboardKeys(w).find((k) => k.label === "A4");
      const px = (x, y) => Array.from(c.getContext("2d").getImageData(Math.round(x * 2), Math.round(y * 2), 1, 1).data.slice(0, 3));
      return { store: [c.width, c.height, w, h], b3: px(key.left + key.slot / 2, h - 8), a4: px(a4.left + a4.slot / 2, h - 8) };
    });
    assert.deepEqual(probe.store.slice(0, 2), [probe.store[2] * 2, probe.store[3] * 2]);
    const [r, g, b] = probe.b3;
    assert.ok(Math.abs(r - 0x4a) < 14 && Math.abs(g - 0x7a) < 14 && Math.abs(b - 0x93) < 14, "B3 key " + probe.b3);
    assert.ok(probe.a4[0] > 100 && probe.a4[0] === probe.a4[1] || probe.a4[0] > probe.a4[2], "A4 key stays white " + probe.a4);
    await page.context().close();
  });

  test("nodes sit on their band's position in its colour; the phaser's second trace shows only with spread", async () => {
    const page = await rig.open();
    await drawn(page, 0, "ui.setValue('eq1_b2_gain', 12); ui.setValue('eq1_b2_freq', 500);");
    const node = await page.ui((ui) => {
      const c = document.querySelector("canvas.eq-display");
      const w = c.clientWidth, ph = ui.plotHeight(c.clientHeight);
      const x = ui.freqToX(ui.values.eq1_b2_freq, w), y = ui.gainToY(ui.values.eq1_b2_gain, ph);
      return Array.from(c.getContext("2d").getImageData(Math.round((x + 4) * 2), Math.round(y * 2), 1, 1).data.slice(0, 3));
    });
    // --data-2 is #7a8c4f
    assert.ok(Math.abs(node[0] - 0x7a) < 12 && Math.abs(node[1] - 0x8c) < 12 && Math.abs(node[2] - 0x4f) < 12, "node " + node);
    const blue = async (spread) => {
      await drawn(page, 22, "ui.setValue('ph1_spread', " + spread + ");");
      return page.evaluate(() => {
        const c = document.querySelector("canvas.eq-display");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 60 && d[i + 2] > d[i] + 25) n++;
        return n;
      });
    };
    const apart = await blue(100), together = await blue(0);
    assert.ok(apart > 1000 && together < apart / 10, "second trace pixels: " + together + " at spread 0, " + apart + " at 100");
    await page.context().close();
  });

  // One probe per formula, each in layout pixels of the canvas against the formula itself: the
  // response on the dB axis, the spectrum's 90 dB level scale, the decay tail's 60 dB fall.
  test("the response curve's sign, the spectrum's scale and the decay tail's fall, by pixel", async () => {
    const page = await rig.open();
    const probe = await page.ui(async (ui) => {
      const c = document.querySelector("canvas.eq-display");
      // RGBA as stored: the canvas is cleared to transparent, so a fill shows in its alpha.
      const px = (x, y) => Array.from(c.getContext("2d").getImageData(Math.round(x * 2), Math.round(y * 2), 1, 1).data);
      const accent = ([r, g, b, a]) => r > 200 && g > 110 && g < 170 && b < 60 && a > 200;
      const arrive = async (mark) => { for (let i = 0; i < 200 && ui.frame.mark !== mark; i++) await new Promise((r) => setTimeout(r, 20)); };
      const show = async (stage, frame, mark) => {
        window.__fake.frameOverride = (s) => Object.assign({ stage: s, mark }, frame);
        ui.selectStage(stage);
        await arrive(mark);
        ui.drawDisplay();
      };
      const w = c.clientWidth, h = c.clientHeight, ph = Math.max(40, h - 26);
      const x = w * Math.log(700 / 20) / Math.log(1000); // between grid lines, away from every band
      const flat = (v) => new Array(160).fill(v);
      await show(0, { curve: flat(12), spectrum: null }, "curve");
      const column = (from, to) => { const out = []; for (let y = from; y < to; y++) out.push(px(x, y)); return out; };
      const curveRows = column(2, ph - 2).map((p, i) => (accent(p) ? i + 2 : -1)).filter((y) => y >= 0);
      await show(0, { curve: null, spectrum: null }, "bare");
      const bare = [px(x, 0.6 * ph), px(x, 0.45 * ph)];
      await show(0, { curve: null, spectrum: flat(-45) }, "spectrum");
      const lit = [px(x, 0.6 * ph), px(x, 0.45 * ph)];
      // Reverb 1 at 1 s, no pre-delay, full mix: 10^(-3 t), a tenth a third of a second in.
      ui.setValue("reverb1On", true); ui.setValue("rv1_decay", 1); ui.setValue("rv1_predelay", 0); ui.setValue("rv1_mix", 100);
      await show(20, {}, "decay");
      // The reverb's panel is of another height: the canvas is measured again.
      const span = 1.15, base = c.clientHeight - 16, top = 12;
      const tx = 8 + ((c.clientWidth - 16) * (1 / 3)) / span;
      let tailY = -1;
      for (let y = top - 2; y < base && tailY < 0; y++) if (accent(px(tx, y))) tailY = y;
      window.__fake.frameOverride = null;
      return { curveRows, want12: ph * (0.5 - 12 / 60), bare, lit, tailY, wantTail: base - (base - top) * 0.1 };
    });
    assert.ok(probe.curveRows.length > 0 && probe.curveRows.every((y) => Math.abs(y - probe.want12) <= 2), "curve at " + probe.curveRows + ", +12 dB is " + probe.want12);
    assert.notDeepEqual(probe.lit[0], probe.bare[0], "-45 dB fills 60 % down the plot");
    assert.deepEqual(probe.lit[1], probe.bare[1], "and not 45 %");
    assert.ok(Math.abs(probe.tailY - probe.wantTail) <= 2.5, "tail at " + probe.tailY + ", want " + probe.wantTail);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  // What does not change from frame to frame (the ground, its inner shadow, the grid, the keys)
  // is drawn once and kept: it must follow the stage's kind and the canvas's size.
  test("the kept backdrop follows the kind and the size; the inner shadow darkens the edges", async () => {
    const page = await rig.open();
    const probe = (stage) => page.ui(async (ui, stage) => {
      window.__fake.frameOverride = (s) => ({ stage: s, mark: stage, curve: null, spectrum: null });
      ui.selectStage(stage);
      for (let i = 0; i < 200 && ui.frame.mark !== stage; i++) await new Promise((r) => setTimeout(r, 20));
      ui.drawDisplay();
      const c = document.querySelector("canvas.eq-display");
      const w = c.clientWidth, h = c.clientHeight, ph = ui.plotHeight(h);
      const px = (x, y) => c.getContext("2d").getImageData(Math.round(x * 2), Math.round(y * 2), 1, 1).data[0];
      const white = ui.keyboardKeys(w).find((k) => !k.black && k.note % 12 === 4); // an E, never marked
      const x = w * Math.log(700 / 20) / Math.log(1000); // between grid lines
      const zero = Math.round(ui.gainToY(0, ph)) + 0.5;
      return { h, key: px(white.left + white.slot / 2, h - 8), zero: px(x, zero - 0.25), off: px(x, zero + 6), edge: px(1, zero + 6) };
    }, stage);
    const eq = await probe(0);
    assert.ok(eq.key > 100, "EQ: a white key " + eq.key);
    assert.ok(eq.edge < eq.off - 2, "the inner shadow at the edge " + eq.edge + " against " + eq.off);
    const filter = await probe(26);
    assert.ok(filter.key < 40, "the filter has no keyboard: " + filter.key);
    // The clip's panel is of another height than the filter's: the grid is drawn for it.
    const clip = await probe(28);
    assert.notEqual(clip.h, filter.h, "a canvas of another height");
    for (const [name, p] of [["EQ", eq], ["filter", filter], ["clip", clip]])
      assert.ok(p.zero > p.off + 20, name + ": the 0 dB line " + p.zero + " against " + p.off);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  // The display panel's plate layer has a hole the canvas's shape, so that a moving display
  // repaints less beneath it; the canvas must cover the hole whatever the layout and scale.
  // Only where the canvas's rounded corners are partly see-through may a pixel differ a little.
  test("the holes in the display panel's plate and the window's backdrop never show", async () => {
    const cases = [
      ["EQ at full size", { width: 1240, height: 900 }, 0],
      ["the reverb's display, of another height", { width: 1240, height: 900 }, 20],
      ["EQ under a page scale of 0.5", { width: 620, height: 450 }, 0],
    ];
    for (const [name, viewport, stage] of cases) {
      const page = await rig.open(viewport);
      await drawn(page, stage);
      const panel = page.locator("#display-panel");
      assert.match(await panel.evaluate((el) => el.style.getPropertyValue("--hole")), /^path\(evenodd, "M.*Z"\)$/, name + ": a hole is placed");
      // The panel and some way around it: a misplaced hole in the backdrop may fall outside it.
      const box = await panel.boundingBox();
      const clip = { x: Math.max(0, Math.floor(box.x) - 24), y: Math.max(0, Math.floor(box.y) - 24) };
      Object.assign(clip, { width: Math.min(viewport.width - clip.x, box.width + 48), height: Math.min(viewport.height - clip.y, box.height + 48) });
      const withHole = (await page.screenshot({ clip })).toString("base64");
      await panel.evaluate((el) => {
        el.style.setProperty("--hole", "none");
        document.body.style.setProperty("--backdrop-hole", "none");
      });
      const without = (await page.screenshot({ clip })).toString("base64");
      const stray = await page.evaluate(async ([a, b, origin]) => {
        const pixels = async (png) => {
          const img = new Image();
          img.src = "data:image/png;base64," + png;
          await img.decode();
          const c = Object.assign(document.createElement("canvas"), { width: img.width, height: img.height });
          const g = c.getContext("2d");
          g.drawImage(img, 0, 0);
          return g.getImageData(0, 0, img.width, img.height);
        };
        const [p, q] = [await pixels(a), await pixels(b)];
        const box = document.querySelector("canvas.eq-display").getBoundingClientRect();
        const corners = [[box.left, box.top], [box.right, box.top], [box.left, box.bottom], [box.right, box.bottom]]
          .map(([x, y]) => [x - origin.x, y - origin.y]);
        const out = [];
        for (let i = 0; i < p.data.length; i += 4) {
          const d = Math.max(...[0, 1, 2].map((k) => Math.abs(p.data[i + k] - q.data[i + k])));
          const x = (i / 4) % p.width, y = Math.floor(i / 4 / p.width);
          if (d > 8 && !corners.some(([cx, cy]) => Math.abs(x + 0.5 - cx) < 4 && Math.abs(y + 0.5 - cy) < 4)) out.push([x, y, d]);
        }
        return out.slice(0, 5);
      }, [withHole, without, clip]);
      assert.deepEqual(stray, [], name + ": pixels [x, y, difference] where the hole shows");
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
    // The simplified view has no display: there the backdrop has no hole, wherever it was.
    const page = await rig.open();
    await drawn(page, 0);
    const hole = () => page.evaluate(() => getComputedStyle(document.body, "::before").clipPath);
    assert.match(await hole(), /^path/, "the advanced view's backdrop hole");
    await page.ui((ui) => ui.applyMode(true, false));
    assert.equal(await hole(), "none", "the simplified view's backdrop");
    await page.context().close();
  });

  test("bad frames draw nothing of their arrays and break nothing", async () => {
    const page = await rig.open();
    const result = await page.ui(async (ui) => {
      const c = document.querySelector("canvas.eq-display");
      const accentPixels = () => {
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] > 110 && d[i + 1] < 170 && d[i + 2] < 60) n++;
        return n;
      };
      const frames = [
        (stage) => ({ stage, transfer: [0.5] }),
        (stage) => ({ stage, transfer: ["a", "b", "c"] }),
        (stage) => ({ stage, transfer: [0, NaN, 1] }),
        (stage) => ({ stage, transfer: null }),
      ];
      // Waits until the page holds a frame of the given mark (polling goes on by itself).
      const arrived = async (mark) => {
        for (let i = 0; i < 200 && ui.frame.mark !== mark; i++) await new Promise((r) => setTimeout(r, 20));
      };
      ui.selectStage(1);
      const counts = [];
      for (const [i, f] of frames.entries()) {
        window.__fake.frameOverride = (stage) => Object.assign(f(stage), { mark: i });
        await arrived(i);
        ui.drawDisplay();
        counts.push(accentPixels());
      }
      window.__fake.frameOverride = (stage) => ({ stage, spectrum: "x", curve: [1, "2"], mark: "eq" });
      ui.selectStage(0);
      await arrived("eq");
      ui.drawDisplay();
      window.__fake.frameOverride = (stage) => Object.assign(window.__fakeFrame(stage), { mark: "good" });
      ui.selectStage(1);
      await arrived("good");
      ui.drawDisplay();
      counts.push(accentPixels());
      return counts;
    });
    assert.deepEqual(result.slice(0, 4), [0, 0, 0, 0]);
    assert.ok(result[4] > 100, "a good frame draws its curve again");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("editing on the display", () => {
  async function eqPage(options) {
    const page = await rig.open(options);
    await page.ui(async (ui) => { ui.selectStage(0); for (let i = 0; i < 200 && (!ui.frame || ui.frame.stage !== ui.selectedStage); i++) await new Promise((r) => setTimeout(r, 20)); });
    return page;
  }
  const geometry = (page, e) => page.ui((ui, e) => {
    const c = document.querySelector("canvas.eq-display");
    const w = c.clientWidth, ph = ui.plotHeight(c.clientHeight);
    return { w, h: c.clientHeight, ph, ...ui.eqHandles(e, w, ph) };
  }, e);

  for (const [name, viewport] of [["at full size", { width: 1240, height: 900 }], ["under a page scale of 0.5", { width: 620, height: 450 }]]) {
    test("press on the curve adds a band and drags it, " + name, async () => {
      const page = await eqPage(viewport);
      const g = await geometry(page, 1);
      const x = (g.w * Math.log(150 / 20)) / Math.log(1000);
      const start = await toClient(page, x, g.ph / 2 + 3);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      const end = await toClient(page, (g.w * Math.log(2000 / 20)) / Math.log(1000), g.ph * (0.5 - 12 / 60));
      await page.mouse.move(end.x, end.y, { steps: 6 });
      await page.mouse.up();
      await page.waitForTimeout(60);
      const v = await page.ui((ui) => ({ on: ui.values.eq1_b5_on, f: ui.values.eq1_b5_freq, gain: ui.values.eq1_b5_gain, q: ui.values.eq1_b5_q, sel: ui.selectedBand[1] }));
      assert.equal(v.on, true);
      assert.equal(v.sel, 5);
      assert.ok(Math.abs(v.q - 1) < 1e-6);
      assert.ok(Math.abs(v.f / 2000 - 1) < 0.03, "freq " + v.f);
      assert.ok(Math.abs(v.gain - 12) < 0.6, "gain " + v.gain);
      assert.ok(Math.abs((await page.fake((f) => f.values.eq1_b5_freq)) - v.f) < 0.01);
      await page.context().close();
    });

    test("a press on the keyboard tunes the selected band to the note, " + name, async () => {
      const page = await eqPage(viewport);
      const g = await geometry(page, 1);
      const key = await page.ui((ui, w) => ui.keyboardKeys(w).find((k) => k.label === "A4"), g.w);
      const p = await toClient(page, key.left + key.slot * 0.3, g.h - 4);
      await page.mouse.click(p.x, p.y);
      assert.ok(Math.abs((await page.ui((ui) => ui.values.eq1_b1_freq)) - 440) < 1e-3);
      // With the selected band off the keyboard does nothing.
      await page.ui((ui) => ui.setValue("eq1_b1_on", false));
      const c3 = await page.ui((ui, w) => ui.keyboardKeys(w).find((k) => k.label === "C3"), g.w);
      const q = await toClient(page, c3.left + c3.slot * 0.3, g.h - 4);
      await page.mouse.click(q.x, q.y);
      assert.ok(Math.abs((await page.ui((ui) => ui.values.eq1_b1_freq)) - 440) < 1e-3);
      await page.context().close();
    });
  }

  test("drag a band above the plot: +30 dB; a Notch keeps 0 dB; wheel on Q; double-click removes", async () => {
    const page = await eqPage();
    let g = await geometry(page, 1);
    const band2 = g.bands.find((b) => b.band === 2);
    let p = await toClient(page, band2.x, band2.y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    const top = await toClient(page, band2.x, -40);
    await page.mouse.move(top.x, top.y, { steps: 4 });
    const shown = await page.textContent(".display-readout");
    await page.mouse.up();
    assert.ok(Math.abs((await page.ui((ui) => ui.values.eq1_b2_gain)) - 30) < 1e-5);
    assert.match(shown, /\+3[0-9]\.\d dB$/);
    // And below the plot: -30 dB, however far down.
    g = await geometry(page, 1);
    const up = g.bands.find((b) => b.band === 2);
    p = await toClient(page, up.x, up.y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    const bottom = await toClient(page, up.x, g.ph + 20);
    await page.mouse.move(bottom.x, bottom.y, { steps: 6 });
    await page.mouse.up();
    assert.equal(await page.ui((ui) => ui.values.eq1_b2_gain), -30);

    await page.ui((ui) => { ui.setValue("eq1_b3_type", 3); ui.setValue("eq1_b3_gain", 9); });
    g = await geometry(page, 1);
    const band3 = g.bands.find((b) => b.band === 3);
    assert.equal(band3.y, g.ph / 2);
    p = await toClient(page, band3.x, band3.y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    const lower = await toClient(page, band3.x + 30, band3.y + 60);
    await page.mouse.move(lower.x, lower.y, { steps: 3 });
    await page.mouse.up();
    const after = await page.ui((ui) => [ui.values.eq1_b3_gain, ui.values.eq1_b3_freq, ui.toNorm(ui.PARAMS.eq1_b3_q, ui.values.eq1_b3_q)]);
    assert.ok(Math.abs(after[0] - 9) < 1e-5);
    assert.ok(after[1] > 1000);
    g = await geometry(page, 1);
    const moved3 = g.bands.find((b) => b.band === 3);
    p = await toClient(page, moved3.x, moved3.y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.wheel(0, -50);
    await page.waitForTimeout(30);
    const q = await page.ui((ui) => ui.toNorm(ui.PARAMS.eq1_b3_q, ui.values.eq1_b3_q));
    assert.ok(Math.abs(q - after[2] - 0.02) < 1e-6);
    await page.keyboard.down("Shift");
    await page.mouse.wheel(0, 50);
    await page.keyboard.up("Shift");
    await page.waitForTimeout(30);
    const fine = await page.ui((ui) => ui.toNorm(ui.PARAMS.eq1_b3_q, ui.values.eq1_b3_q));
    assert.ok(Math.abs(q - fine - 0.004) < 1e-6, "Shift steps down by 0.004: " + (q - fine));

    // band 3 is selected after its drag; removing it moves the selection to band 1
    await page.mouse.dblclick(p.x, p.y);
    await page.waitForTimeout(30);
    assert.deepEqual(await page.ui((ui) => [ui.values.eq1_b3_on, ui.selectedBand[1]]), [false, 1]);
    await page.context().close();
  });

  test("a band drag against echoes delayed by 50 ms never moves back", async () => {
    const page = await eqPage({ program: { echoDelayMs: 50 } });
    const g = await geometry(page, 1);
    const band = g.bands.find((b) => b.band === 3);
    const start = await toClient(page, band.x, band.y);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    const seen = [];
    for (let i = 1; i <= 25; i++) {
      await page.mouse.move(start.x + i * 12, start.y);
      await page.waitForTimeout(8);
      seen.push(await page.ui((ui) => ui.values.eq1_b3_freq));
    }
    await page.mouse.up();
    for (let i = 1; i < seen.length; i++) assert.ok(seen[i] >= seen[i - 1], "moved back: " + seen.map(Math.round).join(" "));
    await page.waitForTimeout(300);
    assert.ok(Math.abs((await page.ui((ui) => ui.values.eq1_b3_freq)) - seen[seen.length - 1]) < 0.01);
    await page.context().close();
  });

  // What the host hears of each display edit; echoes are queued so the values stay put.
  test("each display drag is a gesture on each parameter it moves; a key press and a reset are complete ones", async () => {
    const page = await eqPage({ program: { queueEchoes: true } });
    await page.ui((ui) => { ui.setValue("eq1_b3_type", 3); ui.setValue("eq1_hp_freq", 60); });
    const g = await geometry(page, 1);
    const at = (x, y) => toClient(page, x, y);
    const node = (b) => g.bands.find((n) => n.band === b);
    const hp = g.cuts.find((c) => c.kind === "hp");
    const dragFrom = async (x, y, dx, dy) => {
      const p = await at(x, y);
      await page.mouse.move(p.x, p.y);
      await page.mouse.down();
      for (let i = 1; i <= 3; i++) { const q = await at(x + (dx * i) / 3, y + (dy * i) / 3); await page.mouse.move(q.x, q.y); }
      await page.mouse.up();
    };
    const key = await page.ui((ui, w) => ui.keyboardKeys(w).find((k) => k.label === "A4"), g.w);
    const rows = [
      ["band", () => dragFrom(node(2).x, node(2).y, 30, -30), { eq1_b2_freq: "begin v v v end", eq1_b2_gain: "begin v v v end" }],
      ["notch band", () => dragFrom(node(3).x, node(3).y, 30, -30), { eq1_b3_freq: "begin v v v end", eq1_b3_gain: "" }],
      ["high-pass", () => dragFrom(hp.x, hp.y, 30, 0), { eq1_hp_freq: "begin v v v end" }],
      ["key", async () => { const p = await at(key.left + key.slot / 2, g.h - 4); await page.mouse.click(p.x, p.y); }, { eq1_b3_freq: "begin v end" }], // the band chosen last
      ["new band", () => dragFrom(g.w * 0.9, g.ph / 2, -20, -20),
        { eq1_b5_freq: "begin v v v v end", eq1_b5_gain: "begin v v v v end", eq1_b5_q: "begin v end" }],
    ];
    for (const [name, act, want] of rows) {
      await page.fake((f) => { f.log.length = 0; f.flushEchoes(); });
      await act();
      await page.waitForTimeout(40);
      for (const [id, story] of Object.entries(want)) assert.equal(await hostStory(page, id), story, name + " " + id);
    }
    const g2 = await geometry(page, 1);
    const hp2 = g2.cuts.find((c) => c.kind === "hp");
    await page.fake((f) => { f.log.length = 0; });
    const p = await at(hp2.x, hp2.y);
    await page.mouse.dblclick(p.x, p.y);
    assert.equal(await hostStory(page, "eq1_hp_freq"), "begin end begin end begin v end", "reset");

    // A value from the program right after a drag whose echoes came back while it was held.
    await page.fake((f) => f.flushEchoes());
    const b2 = (await geometry(page, 1)).bands.find((n) => n.band === 2);
    const from = await at(b2.x, b2.y);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    const to = await at(b2.x, b2.y - 40);
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.fake((f) => f.flushEchoes());
    await page.mouse.up();
    await page.fake((f) => { f.setParam("eq1_b2_gain", -9); f.flushEchoes(); });
    await page.waitForTimeout(30);
    assert.equal(await page.ui((ui) => ui.values.eq1_b2_gain), -9);
    assert.deepEqual(await page.fake((f) => [...f.touching]), []);
    await page.context().close();
  });

  test("clip handles are gestures too", async () => {
    const page = await rig.open();
    await page.ui(async (ui) => { ui.selectStage(28); for (let i = 0; i < 200 && (!ui.frame || ui.frame.stage !== 28); i++) await new Promise((r) => setTimeout(r, 20)); });
    const tone = await page.ui((ui) => {
      const c = document.querySelector("canvas.eq-display");
      return ui.clipHandles(1, c.clientWidth, ui.plotHeight(c.clientHeight), ui.frame.curve).find((h) => h.kind === "tone");
    });
    const p = await toClient(page, tone.x, tone.y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x + 30, p.y, { steps: 3 });
    await page.mouse.up();
    assert.equal(await hostStory(page, "cl1_tone"), "begin v v v end");
    await page.context().close();
  });

  test("cuts: drag the high-pass, double-click restores EQ 2's 32 Hz", async () => {
    const page = await rig.open();
    await page.ui(async (ui) => { ui.selectStage(2); ui.setValue("eq2_hp_freq", 100); for (let i = 0; i < 200 && (!ui.frame || ui.frame.stage !== ui.selectedStage); i++) await new Promise((r) => setTimeout(r, 20)); });
    const g = await geometry(page, 2);
    const hp = g.cuts.find((c) => c.kind === "hp");
    const p = await toClient(page, hp.x, hp.y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    const to = await toClient(page, (g.w * Math.log(400 / 20)) / Math.log(1000), 20);
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
    assert.ok(Math.abs((await page.ui((ui) => ui.values.eq2_hp_freq)) / 400 - 1) < 0.03);
    const g2 = await geometry(page, 2);
    const hp2 = g2.cuts.find((c) => c.kind === "hp");
    const q = await toClient(page, hp2.x, hp2.y);
    await page.mouse.dblclick(q.x, q.y);
    assert.ok(Math.abs((await page.ui((ui) => ui.values.eq2_hp_freq)) - 32) < 1e-4);
    await page.context().close();
  });

  test("clip handles: Symmetry dragged to the top gives +100 %, Tone follows the pointer", async () => {
    const page = await rig.open();
    await page.ui(async (ui) => { ui.selectStage(29); for (let i = 0; i < 200 && (!ui.frame || ui.frame.stage !== ui.selectedStage); i++) await new Promise((r) => setTimeout(r, 20)); });
    const handles = await page.ui((ui) => {
      const c = document.querySelector("canvas.eq-display");
      return { w: c.clientWidth, ph: ui.plotHeight(c.clientHeight), list: ui.clipHandles(2, c.clientWidth, ui.plotHeight(c.clientHeight), ui.frame.curve) };
    });
    const sym = handles.list.find((h) => h.kind === "symmetry");
    let p = await toClient(page, sym.x, sym.y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    let to = await toClient(page, sym.x, 2);
    await page.mouse.move(to.x, to.y, { steps: 3 });
    assert.equal(await page.textContent(".display-readout"), "Symmetry  100%");
    await page.mouse.up();
    assert.ok(Math.abs((await page.ui((ui) => ui.values.cl2_symmetry)) - 100) < 1e-4);
    const tone = handles.list.find((h) => h.kind === "tone");
    p = await toClient(page, tone.x, tone.y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    to = await toClient(page, (handles.w * Math.log(500 / 20)) / Math.log(1000), tone.y);
    await page.mouse.move(to.x, to.y, { steps: 3 });
    await page.mouse.up();
    assert.ok(Math.abs((await page.ui((ui) => ui.values.cl2_tone)) / 500 - 1) < 0.03);
    await page.context().close();
  });
});
