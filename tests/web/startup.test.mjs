// Start-up, polling and scaling in the browser: what the settings answer sets, the frame
// loop's rhythm whatever the answers do, the scale rule, and the development view.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig, settle } from "./rig.mjs";

const calls = (page, name) =>
  page.fake((f, n) => f.log.filter((e) => e.type === "call" && e.name === n).map((e) => e.args), name);
const state = (page) => page.evaluate(async () => {
  const ui = await import("/ui.js");
  return {
    easy: document.body.classList.contains("easy-mode"),
    easyMode: ui.easyMode,
    stage: ui.selectedStage,
    chain: ui.chainOrder.join(","),
    version: document.getElementById("version").textContent,
    check: document.querySelector(".overlay input[type=checkbox]").checked,
    scale: document.querySelector(".overlay select").value,
    panel: document.querySelector("#grid > .panel .panel-head span").textContent,
  };
});

describe("start-up", () => {
  let rig;
  before(async () => { rig = await openRig(); });
  after(async () => { await rig.close(); });

  test("what the settings answer sets, and what a missing field defaults to", async () => {
    const rows = [
      { settings: { easyMode: null }, expect: { easy: true, easyMode: true } },
      { settings: { easyMode: false }, expect: { easy: false } },
      { settings: { easyMode: 0 }, expect: { easy: true } },
      { settings: { stage: 4, chain: "0,4,20" }, expect: { stage: 4, chain: "0,4,20", panel: "EQ 3" } },
      { settings: { updateCheck: false, uiScale: 110 }, expect: { check: false, scale: "110" } },
      { settings: { updateCheck: null, uiScale: 0, version: "0.1.9" }, expect: { check: true, scale: "100", version: "v0.1.9" } },
    ];
    for (const row of rows) {
      const page = await rig.open({ program: { settings: Object.assign({ easyMode: false }, row.settings) } });
      const seen = await state(page);
      for (const [key, value] of Object.entries(row.expect)) assert.equal(seen[key], value, JSON.stringify(row.settings) + " " + key);
      assert.deepEqual(await calls(page, "setEasyMode"), [], "reading the view tells the program nothing");
      await page.context().close();
    }
  });

  test("a stored stage missing from the chain gives way to the chain's first, and the program is told", async () => {
    const page = await rig.open({ program: { settings: { stage: 25, chain: "0,1,2" } } });
    const seen = await state(page);
    assert.equal(seen.stage, 0);
    assert.equal(seen.panel, "EQ 1");
    assert.deepEqual((await calls(page, "setStage")).pop(), [0]);
  });

  test("the simplified view from the first step, before the settings answer", async () => {
    const page = await rig.open({ program: { never: ["getSettings"] } });
    const seen = await page.evaluate(async () => {
      const ui = await import("/ui.js");
      return { easy: document.body.classList.contains("easy-mode"), easyMode: ui.easyMode, work: getComputedStyle(document.getElementById("work")).display };
    });
    assert.deepEqual(seen, { easy: true, easyMode: true, work: "none" });
    assert.deepEqual(await calls(page, "getFrame"), [], "no frame before the settings");
  });

  test("polling keeps its rhythm through late, missing, rejected and odd answers", async () => {
    const rate = async (page, ms = 2000) => {
      const before = (await calls(page, "getFrame")).length;
      await page.waitForTimeout(ms);
      return ((await calls(page, "getFrame")).length - before) / (ms / 1000);
    };
    const normal = await rig.open();
    const r1 = await rate(normal);
    assert.ok(r1 >= 12 && r1 <= 31, "requests per second " + r1);
    const times = await normal.fake((f) => f.log.filter((e) => e.type === "call" && e.name === "getFrame").map((e) => e.at));
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    assert.ok(Math.min(...gaps) >= 32.5, "requests " + Math.min(...gaps).toFixed(1) + " ms apart");

    const silent = await rig.open({ program: { never: ["getFrame"] } });
    const r2 = await rate(silent);
    assert.ok(r2 >= 12 && r2 <= 31, "without answers " + r2);

    const odd = await rig.open();
    await odd.fake((f) => {
      let i = 0;
      const kinds = [null, "text", 5, {}, { input: "loud", output: null, stage: 0, spectrum: [1, "x"] }, { input: -6, output: -6, clipping: false, stage: 0 }];
      f.frameOverride = () => kinds[i++ % kinds.length];
    });
    const r3 = await rate(odd);
    assert.ok(r3 >= 12 && r3 <= 31, "odd answers " + r3);
    assert.deepEqual(odd.errors, []);

    // An empty answer leaves the last frame on screen.
    const kept = await odd.ui(async (ui) => {
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      window.__fake.frameOverride = (stage) => ({ stage, input: -3, output: -3, clipping: false, mark: "last" });
      for (let i = 0; i < 100 && ui.frame.mark !== "last"; i++) await wait(20);
      window.__fake.frameOverride = () => ({});
      await wait(300);
      window.__fake.frameOverride = () => null;
      await wait(300);
      return ui.frame.mark;
    });
    assert.equal(kept, "last");

    await odd.ui((ui) => {
      window.__asked = 0;
      ui.bridge.getFrame = () => { window.__asked++; return Promise.reject(new Error("closing")); };
    });
    await odd.waitForTimeout(1000);
    const asked = await odd.evaluate(() => window.__asked);
    assert.ok(asked >= 12, "rejected answers " + asked);
    await odd.ui((ui) => { ui.bridge.getFrame = () => { window.__asked++; throw new Error("gone"); }; });
    const thrownFrom = await odd.evaluate(() => window.__asked);
    await odd.waitForTimeout(500);
    assert.ok((await odd.evaluate(() => window.__asked)) > thrownFrom + 5, "a throwing call");
    assert.deepEqual(odd.errors, []);
  });

  test("a frame that repeats the last one repaints nothing; a new frame or a value change does", async () => {
    const page = await rig.open();
    await page.evaluate(() => {
      window.__draws = 0;
      const canvas = document.querySelector("canvas.eq-display");
      // Each draw starts by covering the canvas with its backdrop.
      const cover = CanvasRenderingContext2D.prototype.drawImage;
      CanvasRenderingContext2D.prototype.drawImage = function (...args) {
        if (this.canvas === canvas) window.__draws++;
        return cover.apply(this, args);
      };
    });
    const drawsOver = async (ms) => {
      const before = await page.evaluate(() => window.__draws);
      await page.waitForTimeout(ms);
      return (await page.evaluate(() => window.__draws)) - before;
    };
    await settle(page, 200);
    assert.equal(await drawsOver(700), 0, "the same frame, polled again and again");

    await page.fake((f) => {
      let n = 0;
      f.frameOverride = (stage) => {
        const moving = window.__fakeFrame(stage);
        moving.spectrum = moving.spectrum.map((v) => v - (n % 5));
        n++;
        return moving;
      };
    });
    assert.ok((await drawsOver(1000)) >= 3, "a new spectrum every frame");
    await page.ui((ui) => ui.selectStage(20));
    await settle(page, 200);
    assert.equal(await drawsOver(700), 0, "the reverb's picture draws no spectrum");
    await page.ui((ui) => ui.selectStage(0));

    await page.fake((f) => { f.frameOverride = null; });
    await settle(page, 200);
    const before = await page.evaluate(() => window.__draws);
    await page.ui((ui) => ui.setValue("eq1_hp_on", !ui.values.eq1_hp_on));
    await page.waitForFunction((n) => window.__draws > n, before, { timeout: 5000 });
    assert.deepEqual(page.errors, []);
  });

  test("scaling: the table, and sizes under 100 px leave the stage as it was", async () => {
    const page = await rig.open();
    const table = await page.ui((ui) => [[620, 450], [2480, 1800], [1600, 900], [1240, 99], [99, 900], [1240, 100], [1240, 1800]].map(([w, h]) => ui.stageScaleFor(w, h)));
    assert.deepEqual([...table.slice(0, 5), table[6]], [
      { scale: 0.5, left: 0, top: 0 },
      { scale: 2, left: 0, top: 0 },
      { scale: 1, left: 180, top: 0 },
      null,
      null,
      { scale: 1, left: 0, top: 450 }, // taller than the design: bands above and below
    ]);
    assert.ok(Math.abs(table[5].scale - 100 / 900) < 1e-12 && table[5].left > 0);

    const stage = () => page.$eval("#stage", (s) => [s.style.transform, s.style.left, s.style.top]);
    await page.setViewportSize({ width: 1600, height: 900 });
    await settle(page);
    assert.deepEqual(await stage(), ["scale(1)", "180px", "0px"]);
    await page.setViewportSize({ width: 620, height: 450 });
    await settle(page);
    assert.deepEqual(await stage(), ["scale(0.5)", "0px", "0px"]);
    await page.setViewportSize({ width: 1240, height: 99 });
    await settle(page);
    assert.deepEqual(await stage(), ["scale(0.5)", "0px", "0px"]);
    await page.setViewportSize({ width: 1240, height: 100 });
    await settle(page);
    assert.notDeepEqual(await stage(), ["scale(0.5)", "0px", "0px"]);
  });

  test("a slider relay reporting a non-finite value changes nothing", async () => {
    const page = await rig.open();
    await page.fake((f) => f.sendToPage("__juce__sliderinputGain", { eventType: "valueChanged", value: "NaN" }));
    await page.fake((f) => f.sendToPage("__juce__sliderinputGain", { eventType: "valueChanged", value: null }));
    await settle(page);
    assert.equal(await page.ui((ui) => ui.values.inputGain), 0);
    assert.equal(await page.textContent('#grid [data-param="inputGain"] .knob-readout'), "0.0 dB");
  });

  test("the development view: no bridge, nothing sent", async () => {
    // A placeholder that says it is no program: the page must not call it.
    const spy = () => {
      window.__sent = [];
      window.__JUCE__ = {
        initialisationData: { __juce__platform: [], __juce__functions: [], __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [], __juce__registeredGlobalEventIds: [] },
        postMessage: (m) => window.__sent.push(m),
      };
    };
    for (const [path, easy] of [["index.html", true], ["index.html#advanced", false], ["index.html#advancedx", true]]) {
      const page = await rig.open({ bridge: false, path });
      await page.addInitScript(spy);
      await page.reload();
      await page.evaluate(() => import("/ui.js"));
      await page.waitForTimeout(300);
      const seen = await page.evaluate(async () => ({
        bridge: (await import("/ui.js")).bridge,
        easy: document.body.classList.contains("easy-mode"),
        version: document.getElementById("version").textContent,
        sent: window.__sent.length,
      }));
      assert.deepEqual(seen, { bridge: null, easy, version: "v0.1.0 - development view", sent: 0 }, path);
      // Without a bridge the rack and presets work on the page's own copy.
      await page.ui((ui) => { ui.applyMode(false, false); ui.addStage(24); });
      assert.equal(await page.ui((ui) => ui.chainOrder.join(",")), "0,1,2,3,4,5,6,20,24");
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });
});
