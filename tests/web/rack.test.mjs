// The chain rack in the browser against the fake program: what it shows, what each
// operation sends, the menus and their closing rules, dragging and the keyboard.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { openRig, settle } from "./rig.mjs";

const calls = (page, name) =>
  page.fake((f, n) => f.log.filter((e) => e.type === "call" && e.name === n).map((e) => e.args), name);
const lastChain = async (page) => (await calls(page, "setChain")).map((a) => a[0]).pop();
const names = (page) => page.$$eval("#chain .chain-stage .chain-name", (els) => els.map((e) => e.textContent));
const blockOf = (page, id) => page.locator('#chain .chain-stage[data-stage="' + id + '"]');
const menuItems = (page) => page.$$eval(".stage-picker .stage-picker-item", (els) =>
  els.map((e) => ({ text: e.textContent, disabled: e.disabled, title: e.title })));
const selected = (page) => page.ui((ui) => ui.selectedStage);

describe("chain rack", () => {
  let rig;
  before(async () => { rig = await openRig(); });
  after(async () => { await rig.close(); });

  test("the default chain, with only the reverb switched off", async () => {
    const page = await rig.open();
    assert.deepEqual(await names(page), ["EQ 1", "DIST 1", "EQ 2", "DIST 2", "EQ 3", "SHAPER", "EQ 4", "REVERB"]);
    const off = await page.$$eval("#chain .chain-stage.off .chain-name", (els) => els.map((e) => e.textContent));
    assert.deepEqual(off, ["REVERB"]);
    const kinds = await page.$$eval("#chain .chain-kind", (els) => els.map((e) => e.textContent));
    assert.deepEqual(kinds.slice(0, 2), ["Equaliser", "Distortion"]);
    assert.deepEqual(page.errors, []);
  });

  test("chain text is filtered before it is shown", async () => {
    const page = await rig.open({ program: { settings: { chain: "5,0,5,40,x,3" } } });
    assert.deepEqual(await names(page), ["EQ 1", "SHAPER", "DIST 2"]);
    for (const [text, expected] of [["", ["EQ 1"]], [undefined, ["EQ 1"]], [" 24 , 2junk,-1,31", ["EQ 1", "FLANGER 1", "EQ 2", "CLIP 4"]]]) {
      await page.ui((ui, t) => ui.applyChainOrder(t), text);
      assert.deepEqual(await names(page), expected, String(text));
    }
    assert.equal(await lastChain(page), undefined, "taking a chain sends nothing back");
  });

  test("add, insert, replace and remove each send the whole chain", async () => {
    const page = await rig.open();
    await page.click("#chain .chain-append");
    await page.click('.stage-picker-item:text-is("Flanger")');
    await settle(page);
    assert.equal(await lastChain(page), "0,1,2,3,4,5,6,20,24");
    assert.equal(await selected(page), 24);
    assert.deepEqual((await calls(page, "setStage")).pop(), [24]);

    await page.locator("#chain .chain-insert").first().click();
    await page.click('.stage-picker-item:text-is("Clip Distortion")');
    await settle(page);
    assert.equal(await lastChain(page), "0,28,1,2,3,4,5,6,20,24");

    await blockOf(page, 1).locator(".chain-name").click();
    await page.click('.stage-picker-item:text-is("Phaser")');
    await settle(page);
    assert.equal(await lastChain(page), "0,28,22,2,3,4,5,6,20,24");
    assert.equal(await selected(page), 22);

    // Removing the selected stage selects EQ 1; removing another keeps the selection.
    await blockOf(page, 22).locator(".chain-remove").click();
    await settle(page);
    assert.equal(await lastChain(page), "0,28,2,3,4,5,6,20,24");
    assert.equal(await selected(page), 0);
    await page.ui((ui) => ui.selectStage(3));
    await blockOf(page, 28).locator(".chain-remove").click();
    await settle(page);
    assert.equal(await lastChain(page), "0,2,3,4,5,6,20,24");
    assert.equal(await selected(page), 3);
    assert.equal(await page.fake((f) => f.settings.chain), "0,2,3,4,5,6,20,24");
  });

  test("the operations refuse what would break the chain, sending nothing", async () => {
    const page = await rig.open();
    const before = await page.ui((ui) => {
      ui.addStage(1); ui.addStage(-1); ui.addStage(32); ui.addStage(2.5);
      ui.replaceStage(0, 7); ui.replaceStage(8, 7); ui.replaceStage(1, 2);
      ui.removeStage(0); ui.moveStage(0, 3);
      return ui.chainOrder.join(",");
    });
    assert.equal(before, "0,1,2,3,4,5,6,20");
    assert.deepEqual(await calls(page, "setChain"), []);
    // At the very front means directly after EQ 1.
    await page.ui((ui) => ui.addStage(7, 0));
    assert.equal(await lastChain(page), "0,7,1,2,3,4,5,6,20");
  });

  // moveStage(id, before): "before" counts the old positions, so a move down lands one earlier.
  test("moves up, down, to the end and to the front", async () => {
    const page = await rig.open();
    const rows = [
      [1, 4, "0,2,3,1,4,5,6,20"], [3, 1, "0,3,1,2,4,5,6,20"], [20, 1, "0,20,1,2,3,4,5,6"],
      [1, 8, "0,2,3,4,5,6,20,1"], [5, 0, "0,5,1,2,3,4,6,20"], [2, 2, "0,1,2,3,4,5,6,20"], [6, 7, "0,1,2,3,4,5,6,20"],
    ];
    for (const [id, before, want] of rows) {
      const got = await page.ui((ui, [id, before]) => { ui.applyChainOrder("0,1,2,3,4,5,6,20"); ui.moveStage(id, before); return ui.chainOrder.join(","); }, [id, before]);
      assert.equal(got, want, "moveStage(" + id + ", " + before + ")");
    }
  });

  test("the lamp switches the stage; a double-click on the name switches it once", async () => {
    const page = await rig.open();
    await blockOf(page, 1).locator(".chain-power").click();
    await settle(page);
    assert.equal(await page.fake((f) => f.values.dist1On), false);
    assert.ok(await blockOf(page, 1).evaluate((b) => b.classList.contains("off")));
    assert.equal(await page.ui((ui) => ui.selectedStage), 0, "the lamp does not select");

    await blockOf(page, 2).locator(".chain-name").dblclick();
    await settle(page);
    assert.equal(await page.fake((f) => f.values.eq2On), false);
    assert.equal(await page.locator(".stage-picker").count(), 0, "the picker closed again");
    await blockOf(page, 2).dblclick({ position: { x: 60, y: 36 } });
    await settle(page);
    assert.equal(await page.fake((f) => f.values.eq2On), true);
  });

  test("EQ 1's block menu keeps it in place; the other entries act", async () => {
    const page = await rig.open();
    await blockOf(page, 0).click({ button: "right" });
    const items = await menuItems(page);
    const tip = "The first EQ stays - the simplified view\u2019s knobs move its bands";
    assert.deepEqual(items, [
      { text: "Edit EQ 1", disabled: false, title: "" },
      { text: "Bypass FX", disabled: false, title: "" },
      { text: "Replace FX\u2026", disabled: true, title: tip },
      { text: "Delete FX", disabled: true, title: tip },
    ]);
    assert.ok(await page.locator(".stage-picker-item").nth(3).evaluate((e) => e.classList.contains("danger")));
    await page.click('.stage-picker-item:text-is("Bypass FX")');
    await settle(page);
    assert.equal(await page.fake((f) => f.values.eq1On), false);
    assert.equal(await page.locator(".stage-picker").count(), 0);

    await blockOf(page, 20).click({ button: "right" });
    assert.equal((await menuItems(page))[1].text, "Enable FX");
    await page.click('.stage-picker-item:text-is("Replace FX\u2026")');
    await page.click('.stage-picker-item:text-is("Phaser")');
    await settle(page);
    assert.equal(await lastChain(page), "0,1,2,3,4,5,6,22");
  });

  test("menus close on a press outside, on Escape and when another opens; full kinds are disabled", async () => {
    const page = await rig.open();
    await page.ui((ui) => ui.applyChainOrder("0,1,3,11,12,13,14,15,16"));
    await page.click("#chain .chain-append");
    const dist = (await menuItems(page)).find((i) => i.text === "Distortion");
    assert.deepEqual(dist, { text: "Distortion", disabled: true, title: "Every Distortion is already in the chain" });
    await page.mouse.click(700, 300);
    assert.equal(await page.locator(".stage-picker").count(), 0, "a press outside");

    await page.click("#chain .chain-append");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".stage-picker").count(), 0, "Escape");

    await page.click("#chain .chain-append");
    await page.locator("#chain .chain-insert").first().click();
    assert.equal(await page.locator(".stage-picker").count(), 1, "one menu at a time");

    // A press a control keeps to itself leaves the menu open.
    await blockOf(page, 1).locator(".chain-power").dispatchEvent("pointerdown");
    assert.equal(await page.locator(".stage-picker").count(), 1);
  });

  test("a menu at the rack's lower edge opens upward, inside the design box", async () => {
    const page = await rig.open();
    const place = await page.ui((ui) => [
      ui.menuPlacement({ left: 40, top: 880, bottom: 880 }, { left: 0, top: 0 }, { width: 140, height: 120 }, 1),
      ui.menuPlacement({ left: 1200, top: 100, bottom: 120 }, { left: 0, top: 0 }, { width: 140, height: 120 }, 1),
      ui.menuPlacement({ left: 320, top: 220, bottom: 230 }, { left: 10, top: 20 }, { width: 140, height: 120 }, 0.5),
    ]);
    assert.deepEqual(place, [{ left: 40, top: 756 }, { left: 1090, top: 124 }, { left: 620, top: 424 }]);
    await page.ui((ui) => ui.openStageMenu({ left: 40, right: 40, top: 880, bottom: 880 }, 1, 1));
    const box = await page.locator(".stage-picker").boundingBox();
    assert.ok(box.y + box.height <= 880 - 4 + 0.5 && box.y >= 4, JSON.stringify(box));
  });

  test("a drag counts only after 5 px; dropping at the top puts the stage after EQ 1", async () => {
    const page = await rig.open();
    const block = await blockOf(page, 3).boundingBox();
    // On the kind line: the block itself, not its lamp, name or cross.
    const x = block.x + 60, y = block.y + block.height - 9;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 4, { steps: 2 });
    assert.equal(await blockOf(page, 3).evaluate((b) => b.classList.contains("dragging")), false);
    await page.mouse.up();
    await settle(page);
    assert.equal(await selected(page), 3, "a press without movement selects");
    assert.deepEqual(await calls(page, "setChain"), []);

    const top = await blockOf(page, 0).boundingBox();
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, top.y + 2, { steps: 8 });
    const marks = await page.$$eval("#chain .chain-stage", (els) => els.map((e) => e.className));
    assert.ok(marks[1].includes("drop-before"), marks.join("|"));
    assert.ok(marks[3].includes("dragging"));
    await page.mouse.up();
    await settle(page);
    assert.equal(await lastChain(page), "0,3,1,2,4,5,6,20");
    assert.equal(await page.locator("#chain .dragging, #chain .drop-before, #chain .drop-after").count(), 0);

    // Dropped below the last block: the end of the chain.
    const last = await blockOf(page, 20).boundingBox();
    const second = await blockOf(page, 1).boundingBox();
    await page.mouse.move(second.x + 60, second.y + second.height - 9);
    await page.mouse.down();
    await page.mouse.move(second.x + 60, last.y + last.height + 30, { steps: 10 });
    assert.ok(await blockOf(page, 20).evaluate((b) => b.classList.contains("drop-after")));
    await page.mouse.up();
    await settle(page);
    assert.equal(await lastChain(page), "0,3,2,4,5,6,20,1");

    // EQ 1 cannot be dragged.
    const pinned = await blockOf(page, 0).boundingBox();
    await page.mouse.move(pinned.x + 60, pinned.y + 20);
    await page.mouse.down();
    await page.mouse.move(pinned.x + 60, pinned.y + 400, { steps: 8 });
    await page.mouse.up();
    assert.equal(await lastChain(page), "0,3,2,4,5,6,20,1");
  });

  test("Enter or Space selects only when the block itself has the key", async () => {
    const page = await rig.open();
    const fire = (sel, key) => page.locator(sel).dispatchEvent("keydown", { key, bubbles: true });
    await fire('#chain .chain-stage[data-stage="2"] .chain-power', "Enter");
    await fire('#chain .chain-stage[data-stage="2"] .chain-remove', " ");
    assert.equal(await selected(page), 0);
    await fire('#chain .chain-stage[data-stage="2"]', "Enter");
    assert.equal(await selected(page), 2);
    await blockOf(page, 4).focus();
    await page.keyboard.press(" ");
    assert.equal(await selected(page), 4);
  });

  test("selecting does nothing in the simplified view", async () => {
    const page = await rig.open({ program: { settings: { easyMode: true } } });
    await page.ui((ui) => ui.selectStage(3));
    assert.equal(await selected(page), 0);
    assert.deepEqual(await calls(page, "setStage"), []);
  });

  test("a double-click on a block's cross takes out that stage alone", async () => {
    const page = await rig.open();
    await blockOf(page, 1).locator(".chain-remove").dblclick();
    await settle(page);
    assert.equal(await lastChain(page), "0,2,3,4,5,6,20");
    assert.equal((await calls(page, "setChain")).length, 1);
  });

  // A new instance opens simplified, where the rack is measured while hidden.
  test("the first switch to the advanced view shows a long chain's bar and the selected block", async () => {
    const overkill = "0,1,2,3,11,12,4,5,17,18,6";
    const page = await rig.open({ program: { settings: { easyMode: true, chain: overkill, stage: 6 } } });
    await page.click(".view-button:text-is('Advanced')");
    const seen = await page.$eval("#chain .chain-row", (row) => {
      const block = row.querySelector('.chain-stage[data-stage="6"]');
      return {
        bar: document.querySelector("#chain .chain-scroll").classList.contains("visible"),
        overflows: row.scrollHeight > row.clientHeight + 1,
        inView: block.offsetTop >= row.scrollTop && block.offsetTop + block.offsetHeight <= row.scrollTop + row.clientHeight,
      };
    });
    assert.deepEqual(seen, { bar: true, overflows: true, inView: true });
  });

  test("a long chain scrolls inside the rack with the drawn bar", async () => {
    const page = await rig.open();
    await page.ui((ui) => ui.applyChainOrder("0,1,2,3,4,5,6,20,22,24,28,29,30,31,7,8"));
    const bar = await page.$eval("#chain .chain-scroll", (e) => ({ visible: e.classList.contains("visible"), thumb: e.firstChild.style.height }));
    assert.equal(bar.visible, true);
    assert.match(bar.thumb, /^\d+\.\d\d%$/);
    const scroll = await page.$eval("#chain .chain-row", (r) => ({ overflow: getComputedStyle(r).scrollbarWidth, h: r.scrollHeight > r.clientHeight }));
    assert.deepEqual(scroll, { overflow: "none", h: true });
    await page.ui((ui) => ui.selectStage(8));
    const inView = await page.$eval('#chain .chain-stage[data-stage="8"]', (b) => {
      const row = b.parentElement;
      return b.offsetTop >= row.scrollTop && b.offsetTop + b.offsetHeight <= row.scrollTop + row.clientHeight;
    });
    assert.ok(inView, "the selected block is scrolled into view");

    // Dragging the drawn thumb to the bottom of its track scrolls the row to its end.
    const thumb = await page.locator("#chain .chain-scroll-thumb").boundingBox();
    const track = await page.locator("#chain .chain-scroll").boundingBox();
    await page.mouse.move(thumb.x + 1, thumb.y + 2);
    await page.mouse.down();
    await page.mouse.move(thumb.x + 1, track.y + track.height + 40, { steps: 6 });
    await page.mouse.up();
    const end = await page.$eval("#chain .chain-row", (r) => r.scrollHeight - r.clientHeight - r.scrollTop);
    assert.ok(Math.abs(end) <= 1, "left to scroll " + end);
  });
});
