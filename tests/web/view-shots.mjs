// Screenshots of the whole interface with the fake program, for looking at by eye:
//   node tests/web/view-shots.mjs [out-folder]
// Both views, every stage kind's panel, the rack with its menus, the preset list, the settings
// dialog, the update notice and a window at half the design size.
import path from "node:path";
import { mkdirSync } from "node:fs";
import { openRig, repoRoot } from "./rig.mjs";

const out = process.argv[2] || path.join(repoRoot, "build", "screenshots");
mkdirSync(out, { recursive: true });
const rig = await openRig();
const shot = (page, name) => page.screenshot({ path: path.join(out, name + ".png") });
const presets = {
  current: "Warm Bus", chain: "0,1,2,3,4,5,6,20", folder: "/tmp/Presets",
  presets: [
    ...["Init", "Warm Bus", "Tape Glue", "Crushed Drums"].map((name) => ({ name, factory: true, category: "presets" })),
    ...["Glass Lead", "Fuzz Wall"].map((name) => ({ name, factory: true, category: "Leads" })),
    { name: "Night Drive", factory: false, category: "" },
  ],
};

const easy = await rig.open({ program: { settings: { easyMode: true } } });
await easy.fake((f) => { f.levels = { input: -6, output: -4, clipping: false }; });
await easy.waitForTimeout(300);
await shot(easy, "view-simplified");

const page = await rig.open({ program: { settings: { chain: "0,1,2,3,4,5,6,20,22,24,28,26" } } });
await page.fake((f) => { f.levels = { input: -8, output: -1, clipping: true }; });
for (const [name, id] of [["eq1", 0], ["eq2", 2], ["dist", 1], ["shaper", 5], ["reverb", 20], ["phaser", 22], ["flanger", 24], ["clip", 28], ["filter", 26]]) {
  await page.ui((ui, id) => ui.selectStage(id), id);
  await page.waitForTimeout(250);
  await shot(page, "panel-" + name);
}
await page.ui((ui) => ui.selectStage(2));
await page.locator('#chain .chain-stage[data-stage="3"]').click({ button: "right", position: { x: 60, y: 40 } });
await shot(page, "rack-block-menu");
await page.mouse.click(700, 400);
await page.click("#chain .chain-append");
await shot(page, "rack-picker");
await page.keyboard.press("Escape");
await page.ui((ui, p) => ui.applyPresetInfo(p), presets);
await page.click(".preset-display");
await shot(page, "preset-list");
await page.click(".gear");
await shot(page, "settings");

const update = await rig.open({ program: { settings: { update: "0.2.0", easyMode: true } } });
await update.waitForTimeout(3000);
await shot(update, "update-notice");

const half = await rig.open({ width: 620, height: 450 });
await half.waitForTimeout(300);
await shot(half, "scale-50-advanced");
const wide = await rig.open({ width: 1600, height: 900, program: { settings: { easyMode: true } } });
await wide.waitForTimeout(300);
await shot(wide, "wide-simplified");
await rig.close();
console.log("screenshots in " + out);
