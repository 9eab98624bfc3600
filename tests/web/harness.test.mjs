// The screenshot harness: its crop box, the chain actions it drives in the interface's frame,
// its measurement, and query text that is not what it should be.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig } from "./rig.mjs";

const inFrame = (page, fn, arg) => page.frame({ url: /index\.html/ }).evaluate(fn, arg);
const frameState = (page) => inFrame(page, async () => {
  const ui = await import("/ui.js");
  return {
    easy: document.body.classList.contains("easy-mode"),
    stage: ui.selectedStage,
    chain: ui.chainOrder.join(","),
    picker: document.querySelectorAll(".stage-picker").length,
    hidden: ["notice-slot", "version"].map((id) => getComputedStyle(document.getElementById(id)).display),
  };
});
const box = (page) => page.evaluate(() => {
  const b = document.getElementById("box"), f = document.getElementById("f");
  return [b.style.width, b.style.height, f.style.left, f.style.top];
});

describe("screenshot harness", () => {
  let rig;
  before(async () => { rig = await openRig(); });
  after(async () => { await rig.close(); });

  const open = async (query, wait = true) => {
    // The stored view decides with a program; the fragment only matters in the development view.
    const page = await rig.open({ path: "_shot.html" + query, program: { settings: { easyMode: !query.includes("advanced") } } });
    if (wait) await page.waitForFunction(() => document.title !== "shot", null, { timeout: 5000 });
    return page;
  };

  test("no parameters: the whole interface, and \"ready\" about 2.2 s after the frame loads", async () => {
    const started = Date.now();
    const page = await open("", false);
    await page.waitForTimeout(Math.max(0, 1800 - (Date.now() - started)));
    assert.equal(await page.title(), "shot");
    await page.waitForFunction(() => document.title === "ready", null, { timeout: 3000 });
    assert.deepEqual(await box(page), ["1240px", "900px", "0px", "0px"]);
    const seen = await frameState(page);
    assert.deepEqual(seen.hidden, ["none", "none"]);
    assert.equal(seen.easy, true, "the stored view");
  });

  test("the measurement of the advanced view", async () => {
    const page = await open("?advanced=1&measure=1");
    const title = await page.title();
    assert.match(title, /^RECT header=\d+,\d+,\d+,\d+ chain=\d+,\d+,156,\d+ display=[\d,]+ panel=[\d,]+ output=\d+,\d+,320,\d+$/);
  });

  test("crop, stage, swap and add", async () => {
    const page = await open("?w=300&h=200&x=100&y=50&advanced=1&stage=2&swap=Phaser&add=Flanger");
    assert.deepEqual(await box(page), ["300px", "200px", "-100px", "-50px"]);
    const seen = await frameState(page);
    assert.equal(seen.chain, "0,1,2,3,4,5,6,22,24");
    assert.equal(seen.stage, 24, "adding selects the new stage");
    assert.equal(seen.picker, 0);

    const picker = await open("?advanced=1&stage=3&picker=1");
    const state = await frameState(picker);
    assert.equal(state.stage, 2);
    assert.equal(state.picker, 1, "the kind picker is left open");
  });

  test("query text that is not a whole number falls back; picker text is only compared", async () => {
    const rows = [
      ["?w=12px&h=1e3&x=0x10&y=-5", ["1240px", "900px", "0px", "5px"]],
      ["?w=%20320%20&h=%2B240", ["320px", "900px", "0px", "0px"]],
    ];
    for (const [query, expected] of rows) assert.deepEqual(await box(await open(query)), expected, query);
    for (const query of ["?advanced=1&stage=0", "?advanced=1&stage=99", "?advanced=1&stage=2.5", "?advanced=1&swap=%3Cimg%20src%3Dx%3E&add=EQ%22%5D"]) {
      const seen = await frameState(await open(query));
      assert.equal(seen.stage, 0, query);
      assert.equal(seen.chain, "0,1,2,3,4,5,6,20", query);
    }
  });
});
