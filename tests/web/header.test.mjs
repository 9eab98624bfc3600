// The header and the views in the browser: meters, the wordmark's glow, the preset bar, the
// view switch, the settings dialog and the update notice. Outside text never becomes markup.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig, settle } from "./rig.mjs";

const calls = (page, name) =>
  page.fake((f, n) => f.log.filter((e) => e.type === "call" && e.name === n).map((e) => e.args), name);
const HOSTILE = '<img src=x onerror="window.__ran=1">';

const PRESETS = {
  current: "Warm Bus",
  chain: "0,1,2,3,4,5,6,20",
  folder: "/tmp/Presets",
  presets: [
    { name: "Init", factory: true, category: "presets" },
    { name: "Warm Bus", factory: true, category: "presets" },
    { name: "Glass Lead", factory: true, category: "Leads" },
    { name: "Mine", factory: false, category: "" },
    { name: HOSTILE, factory: false, category: "" },
  ],
};

describe("header and views", () => {
  let rig;
  before(async () => { rig = await openRig(); });
  after(async () => { await rig.close(); });

  test("meters: a 60 dB scale, and the output bar warns while clipping", async () => {
    const page = await rig.open();
    const rows = [[-60, "100.00%"], [-90, "100.00%"], [-30, "50.00%"], [0, "0.00%"], [6, "0.00%"], [NaN, "100.00%"]];
    for (const [db, right] of rows) assert.equal(await page.ui((ui, db) => ui.meterRight(db === null ? NaN : db), db), right, String(db));
    await page.fake((f) => { f.levels = { input: 0, output: -60, clipping: true }; });
    await page.waitForTimeout(200);
    const shown = await page.$$eval(".meters .meter", (bars) => bars.map((b) => ({ right: b.firstChild.style.right, clipping: b.classList.contains("clipping") })));
    assert.deepEqual(shown, [{ right: "0%", clipping: false }, { right: "100%", clipping: true }]);
    await page.fake((f) => { f.levels = { input: -12, output: -9, clipping: false }; });
    await page.waitForTimeout(200);
    assert.equal(await page.locator(".meters .meter.clipping").count(), 0);
  });

  test("the wordmark glows with the input and falls back to exactly 0", async () => {
    const steps = await (await rig.open()).ui((ui) => {
      let level = ui.nextGlow(0, 0);
      const lit = level;
      let frames = 0;
      while (level > 0 && frames < 100) { level = ui.nextGlow(level, -100); frames++; }
      return { lit, frames, quiet: ui.nextGlow(0, -48), nan: ui.nextGlow(0.5, NaN) < 0.5 };
    });
    assert.deepEqual(steps, { lit: 1, frames: 46, quiet: 0, nan: true });

    const page = await rig.open({ program: { settings: { easyMode: true } } });
    const pulse = () => page.$eval(".easy-logo", (e) => e.style.getPropertyValue("--pulse"));
    await page.fake((f) => { f.levels = { input: 0, output: 0, clipping: false }; });
    await page.waitForTimeout(150);
    assert.equal(await pulse(), "1.000");
    await page.fake((f) => { f.levels = { input: -100, output: -100, clipping: false }; });
    // 46 silent frames; a loaded machine polls more slowly than 30 a second, so wait for them
    await page.waitForFunction(() => document.querySelector(".easy-logo").style.getPropertyValue("--pulse") === "0",
                               null, { timeout: 10000 }).catch(() => {});
    assert.equal(await pulse(), "0");
    await page.fake((f) => { f.levels = { input: 0, output: 0, clipping: false }; });
    await page.waitForTimeout(150);
    await page.click(".view-button:text-is('Advanced')");
    assert.equal(await pulse(), "0", "leaving the simplified view darkens it");
  });

  test("the preset list: groups, the current row, loading and stepping with wrap-around", async () => {
    const page = await rig.open({ program: { settings: { easyMode: true } } });
    await page.fake((f, p) => { f.presets = p; }, PRESETS);
    await page.ui((ui, p) => ui.applyPresetInfo(p), PRESETS);
    assert.equal(await page.textContent(".preset-display"), "Warm Bus");
    await page.click(".preset-display");
    const list = await page.$$eval(".preset-list > *", (els) => els.map((e) => (e.classList.contains("preset-divider") ? "-" + e.textContent : (e.classList.contains("current") ? "*" : "") + e.querySelector(".preset-name").textContent)));
    assert.deepEqual(list, ["-presets", "Init", "*Warm Bus", "-leads", "Glass Lead", "-your presets", "Mine", HOSTILE]);
    assert.equal(await page.locator(".preset-list .preset-delete").count(), 2);
    await page.click('.preset-name:text-is("Glass Lead")');
    await settle(page);
    assert.deepEqual((await calls(page, "loadPreset")).pop(), ["Glass Lead"]);
    assert.equal(await page.textContent(".preset-display"), "Glass Lead");
    assert.equal(await page.locator(".preset-list.open").count(), 0);

    // From the last entry next wraps to the first; from the first previous goes to the last.
    const rows = [["next", HOSTILE, "Init"], ["prev", "Init", HOSTILE], ["next", "Gone", "Init"], ["prev", "Gone", "Mine"]];
    for (const [dir, from, expected] of rows) {
      await page.ui((ui, from) => { ui.presetState.current = from; }, from);
      await page.locator(".preset-step").nth(dir === "next" ? 1 : 0).click();
      await settle(page);
      assert.deepEqual((await calls(page, "loadPreset")).pop(), [expected], dir + " from " + from);
    }
    const empty = await page.ui((ui) => ui.stepIndex([], "x", 1));
    assert.equal(empty, -1);
  });

  test("saving through the name field, deleting a user preset, an empty list", async () => {
    const page = await rig.open();
    await page.click(".preset-bar .action");
    assert.ok(await page.$eval(".preset-bar", (b) => b.classList.contains("saving")));
    assert.equal(await page.inputValue(".preset-input"), "", "Init starts with an empty name");
    await page.keyboard.type("  Night Drive ");
    await page.keyboard.press("Enter");
    await settle(page);
    assert.deepEqual((await calls(page, "savePreset")).pop(), ["Night Drive"]);
    assert.equal(await page.textContent(".preset-display"), "Night Drive");

    await page.click(".preset-bar .action");
    assert.equal(await page.inputValue(".preset-input"), "Night Drive");
    await page.keyboard.press("Escape");
    await page.click(".preset-bar .action");
    await page.fill(".preset-input", "   ");
    await page.keyboard.press("Enter");
    assert.equal((await calls(page, "savePreset")).length, 1, "Escape and a blank name save nothing");

    await page.ui((ui, p) => ui.applyPresetInfo(p), PRESETS);
    await page.click(".preset-display");
    await page.locator(".preset-item", { hasText: "Mine" }).hover();
    await page.click('.preset-item:has-text("Mine") .preset-delete');
    await settle(page);
    assert.deepEqual((await calls(page, "deletePreset")).pop(), ["Mine"]);
    assert.equal((await calls(page, "loadPreset")).length, 0, "the delete click goes no further");

    await page.ui((ui) => ui.applyPresetInfo({ current: "", presets: "nope" }));
    assert.equal(await page.textContent(".preset-display"), "Init");
    assert.deepEqual(await page.$$eval(".preset-list > *", (els) => els.map((e) => e.textContent)), ["no presets found"]);
  });

  test("a double-click on a user preset's cross deletes that preset alone", async () => {
    const page = await rig.open();
    await page.fake((f, p) => { f.presets = p; }, JSON.parse(JSON.stringify(Object.assign({}, PRESETS, { presets: [...PRESETS.presets, { name: "Mine Too", factory: false, category: "" }] }))));
    await page.ui(async (ui) => ui.applyPresetInfo(await ui.bridge.loadPreset("Warm Bus")));
    await page.click(".preset-display");
    // The second click of the double-click lands where the first one's cross was: on the next row's.
    await page.evaluate(async () => {
      const crossAt = (i) => document.querySelectorAll(".preset-list .preset-delete")[i];
      for (const detail of [1, 2]) {
        crossAt(0).dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, detail }));
        await new Promise((r) => setTimeout(r, 100));
      }
    });
    assert.deepEqual(await calls(page, "deletePreset"), [["Mine"]]);
    assert.deepEqual(await page.$$eval(".preset-list .preset-name", (els) => els.map((e) => e.textContent)).then((n) => n.slice(3)), [HOSTILE, "Mine Too"]);
  });

  test("a hostile preset name or version shows as text and runs nothing", async () => {
    const page = await rig.open({ program: { settings: { update: HOSTILE, version: HOSTILE } } });
    await page.ui((ui, p) => ui.applyPresetInfo(Object.assign({}, p, { current: p.presets[4].name })), PRESETS);
    await page.click(".preset-display");
    await page.waitForTimeout(2700);
    await page.click(".gear");
    await settle(page, 300);
    const seen = await page.evaluate(() => ({
      display: document.querySelector(".preset-display").textContent,
      toast: document.querySelector(".toast-title").textContent,
      line: document.querySelector(".settings-update").textContent,
      version: document.getElementById("version").textContent,
      images: document.querySelectorAll("#stage img:not(.brand-logo):not(.easy-logo):not(.easy-credit):not(#credit)").length,
      ran: window.__ran === 1,
    }));
    assert.deepEqual(seen, {
      display: HOSTILE,
      toast: "Tarnvolt " + HOSTILE + " is available",
      line: "Version " + HOSTILE + " is available",
      version: "v" + HOSTILE,
      images: 0,
      ran: false,
    });
  });

  test("the view switch: classes, the program told, the header unchanged", async () => {
    const page = await rig.open();
    const header = () => page.evaluate(() => {
      const r = (s) => document.querySelector(s).getBoundingClientRect();
      return { h: r("header").height, easy: r(".view-button").x, gear: r(".gear").x };
    });
    const advanced = await header();
    await page.click(".view-button:text-is('Easy')");
    assert.ok(await page.evaluate(() => document.body.classList.contains("easy-mode")));
    assert.deepEqual((await calls(page, "setEasyMode")).pop(), [true]);
    assert.deepEqual(await header(), advanced);
    const on = await page.$$eval(".view-button", (els) => els.map((e) => e.classList.contains("on")));
    assert.deepEqual(on, [true, false]);
    assert.equal(await page.locator("#easy .knob.big").count(), 7);
    await page.click(".view-button:text-is('Advanced')");
    assert.deepEqual((await calls(page, "setEasyMode")).pop(), [false]);
  });

  test("a preset answer without a chain leaves the rack alone", async () => {
    const page = await rig.open();
    await page.ui((ui) => ui.applyChainOrder("0,4,20"));
    await page.fake((f) => { f.presets = Object.assign({}, f.presets, { chain: "" }); });
    await page.click(".preset-display");
    await page.click('.preset-name:text-is("Init")');
    await settle(page);
    assert.deepEqual((await calls(page, "loadPreset")).pop(), ["Init"]);
    assert.equal(await page.ui((ui) => ui.chainOrder.join(",")), "0,4,20");
  });

  test("loading a preset in the simplified view that drops the selected stage", async () => {
    const page = await rig.open();
    await page.ui((ui) => ui.selectStage(3));
    await page.click(".view-button:text-is('Easy')");
    await page.fake((f) => { f.presets = Object.assign({}, f.presets, { chain: "0,1,2" }); });
    await page.click(".preset-display");
    await page.click('.preset-name:text-is("Init")');
    await settle(page);
    assert.deepEqual((await calls(page, "setStage")).pop(), [0]);
    await page.click(".view-button:text-is('Advanced')");
    assert.equal(await page.textContent("#grid > .panel:first-child .panel-head span"), "EQ 1");
    assert.equal(await page.ui((ui) => ui.selectedStage), 0);
  });

  test("settings: a stored scale off the steps selects nothing; choosing sends the scale", async () => {
    const page = await rig.open({ program: { settings: { uiScale: 150, updateCheck: false } } });
    await page.click(".gear");
    const shown = await page.evaluate(() => ({
      open: document.querySelector(".overlay").classList.contains("open"),
      index: document.querySelector(".overlay select").selectedIndex,
      steps: [...document.querySelectorAll(".overlay option")].map((o) => o.textContent),
      check: document.querySelector(".overlay input[type=checkbox]").checked,
      line: document.querySelector(".settings-update").classList.contains("visible"),
    }));
    assert.deepEqual(shown, { open: true, index: -1, steps: ["70%", "80%", "90%", "100%", "110%", "120%"], check: false, line: false });
    await page.selectOption(".overlay select", "110");
    await page.click(".overlay .settings-row:has-text('Tell me')");
    await settle(page);
    assert.deepEqual((await calls(page, "setUIScale")).pop(), [110]);
    assert.deepEqual((await calls(page, "setUpdateCheck")).pop(), [true]);
    await page.click(".overlay .dialog-actions .action");
    assert.equal(await page.locator(".overlay.open").count(), 0);
    await page.click(".gear");
    await page.mouse.click(20, 880);
    assert.equal(await page.locator(".overlay.open").count(), 0, "a press beside the dialog closes it");

    // An update check that answered after start-up and its one notice: opening the dialog asks again.
    await page.waitForFunction(() => window.__fake.log.filter((e) => e.name === "getSettings" && e.type === "answer").length >= 2);
    await page.fake((f) => { f.settings.update = "0.3.0"; });
    await page.click(".gear");
    await settle(page);
    assert.equal(await page.$eval(".settings-update", (e) => (e.classList.contains("visible") ? e.textContent : "")), "Version 0.3.0 is available");
  });

  test("one update notice about 2.5 s after start; the dialog shows the same version", async () => {
    const page = await rig.open({ program: { settings: { update: "0.2.0" } } });
    // Timed on the page's own clock, from the start of its load.
    const shownAt = await page.evaluate(() => new Promise((resolve) => {
      new MutationObserver((_, observer) => {
        if (document.getElementById("toast")) { observer.disconnect(); resolve(performance.now()); }
      }).observe(document.getElementById("stage"), { childList: true });
    }));
    assert.ok(shownAt >= 2500 && shownAt < 5000, "shown at " + shownAt);
    await page.waitForTimeout(500);
    const toast = await page.evaluate(() => ({
      title: document.querySelector(".toast-title").textContent,
      body: document.querySelector(".toast-body").textContent,
      dismiss: document.querySelector(".toast-dismiss").textContent,
      visible: document.querySelector(".toast").classList.contains("visible"),
    }));
    assert.deepEqual(toast, { title: "Tarnvolt 0.2.0 is available", body: "You are running 0.1.9.", dismiss: "click to dismiss", visible: true });
    await page.click(".gear");
    await settle(page);
    assert.equal(await page.textContent(".settings-update.visible"), "Version 0.2.0 is available");
    await page.click(".overlay .dialog-actions .action");
    await page.ui((ui) => ui.announceUpdateIfAny());
    await settle(page);
    assert.equal(await page.locator("#toast").count(), 1);
    await page.waitForTimeout(5200);
    assert.equal(await page.locator("#toast").count(), 1, "stays until clicked");
    await page.click("#toast");
    await page.waitForTimeout(500);
    assert.equal(await page.locator("#toast").count(), 0);
  });
});
