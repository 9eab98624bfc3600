// The page test rig: the WebUI folder served on 127.0.0.1, Debian's chromium driven by
// playwright-core, and a fake of the program's side of the bridge installed before any of the
// page's scripts run. The fake's parameter data is the processor's own layout dump.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { installFakeProgram } from "./fake-program.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "..", "..");
export const webRoot = path.join(repoRoot, "WebUI");

export function loadLayout() {
  const file = process.env.TARNVOLT_LAYOUT_JSON || path.join(repoRoot, "build", "tests", "web", "layout.json");
  return JSON.parse(readFileSync(file, "utf8"));
}

const MIME = {
  html: "text/html", css: "text/css", js: "text/javascript", png: "image/png",
  jpg: "image/jpeg", ttf: "font/ttf", json: "application/json",
};

// Serves WebUI only: the decoded path must stay inside the folder.
export async function startServer() {
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url, "http://127.0.0.1");
      const relative = decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname);
      const file = path.resolve(webRoot, "." + relative);
      if (!file.startsWith(webRoot + path.sep)) throw new Error("outside");
      const body = await readFile(file);
      res.writeHead(200, { "content-type": MIME[path.extname(file).slice(1)] || "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, origin: "http://127.0.0.1:" + server.address().port };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.TARNVOLT_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none"],
  });
}

// One browser and one server for a test file; each test opens its own page.
export async function openRig() {
  const layout = loadLayout();
  const { server, origin } = await startServer();
  const browser = await launchBrowser();

  async function open(options = {}) {
    const context = await browser.newContext({
      viewport: { width: options.width || 1240, height: options.height || 900 },
      deviceScaleFactor: 1,
    });
    const page = await context.newPage();
    const errors = [];
    const warnings = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.on("console", (m) => { if (m.type() === "warning") warnings.push(m.text()); });
    if (options.bridge !== false)
      await page.addInitScript(installFakeProgram, { layout, program: options.program || {} });
    await page.goto(origin + "/" + (options.path || "index.html"));
    // Resolves once the interface module (and so the page's start-up) has run.
    const waitSettings = options.bridge !== false && !(options.program && (options.program.never || []).includes("getSettings"));
    await page.evaluate((wait) => import("/ui.js").then((ui) => (wait ? ui.booted : null)).then(() => true), waitSettings);
    await page.waitForTimeout(50);
    page.errors = errors;
    page.warnings = warnings;
    page.ui = (fn, arg) => page.evaluate(async ({ src, arg }) => {
      const ui = await import("/ui.js");
      // eslint-disable-next-line no-new-func
      return new Function("ui", "arg", "return (" + src + ")(ui, arg);")(ui, arg);
    }, { src: fn.toString(), arg });
    page.fake = (fn, arg) => page.evaluate(({ src, arg }) =>
      new Function("fake", "arg", "return (" + src + ")(fake, arg);")(window.__fake, arg), { src: fn.toString(), arg });
    return page;
  }

  async function close() {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
  }

  return { layout, origin, browser, open, close };
}

export const settle = (page, ms = 120) => page.waitForTimeout(ms);

// What the host heard of one parameter, in order, as text: "begin" and "end" for its gestures
// (FAULT for a second begin or a stray end), "v" for each value. A drag reads "begin v v v end".
export const hostStory = (page, id) => page.fake((f, id) => f.log
  .filter((e) => e.id === id && (e.type === "param" || e.type === "gesture"))
  .map((e) => (e.type === "param" ? "v" : e.fault ? "FAULT" : e.begin ? "begin" : "end"))
  .join(" "), id);
