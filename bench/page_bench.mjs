// Page benchmark: the built page in Debian's chromium over a scripted bridge.
//  1. A render of the frame with a 150-row add-on list (the engine's render plus the
//     layout it causes), goal under 16 ms (one frame at 60 Hz).
//  2. The page's CPU while it polls and nothing changes, over 20 s.
// Usage: node bench/page_bench.mjs <built page folder>   (the build's dist folder)
import { chromium } from "../web/node_modules/playwright-core/index.mjs";
import { readFileSync } from "node:fs";
import { join, normalize } from "node:path";

const dist = process.argv[2];
if (!dist) {
  console.error("usage: node bench/page_bench.mjs <built page folder>");
  process.exit(2);
}
const ORIGIN = "https://brenmar.bench";
const TYPES = { html: "text/html", js: "text/javascript", css: "text/css", woff2: "font/woff2", png: "image/png" };

const row = (i) => ({
  key: `addon${i}`, name: `AddOn number ${i}`, profile: i % 7 === 0, interface: i === 3, selected: true, new: i % 11 === 0,
  status: ["up_to_date", "update_available", "missing", "installed"][i % 4], distributionOff: false,
  installedVersion: `1.${i}.0`, latestVersion: `1.${i}.1`, beta: false, hasPage: true, onDisk: true, failure: null,
  profileWarning: null, updatedBy: null, able: [],
});
const view = {
  game: "retail", state: "update_available", pack: { id: "bench", savedAt: null, addons: Array.from({ length: 150 }, (_, i) => row(i + 1)) },
  installedAt: null, updater: null, updaters: [], progress: null, release: { number: 1, publishedAt: null }, checkedAt: null,
  drive: null, automatic: true, brenmar: "up_to_date", brenmarVersion: 1, brenmarBuild: 1, toLoad: null, apply: false,
  gameOpen: false, unchecked: false, setup: false, newSetup: false,
};
const replies = {
  app_info: { name: "Brenmar UI", version: "1.0.0", environment: "production", environmentLabel: null },
  window_control: false,
  window_asks: null,
  app_update_state: { ready: null, last: null, checkedAt: null, protected: null, updating: false },
  session_state: {
    state: "supporter", account: { login: "a", displayName: "Ayla", avatar: null }, channels: ["stable"], signIn: null,
    notice: null, freeSiteUrl: "https://brenmar.example/", beta: false, autoUpdate: true, onClose: null,
  },
  game_list: { selected: { id: "retail", name: "Retail" }, games: [{ id: "retail", name: "Retail" }] },
  install_refresh: view,
  install_state: view,
  install_icons: {},
};

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const browser = await chromium.launch({ executablePath: process.env.BRENMAR_CHROMIUM ?? "/usr/bin/chromium", headless: true });
const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
await page.route(`${ORIGIN}/**`, (route) => {
  const path = new URL(route.request().url()).pathname.slice(1) || "index.html";
  const file = normalize(join(dist, path));
  try {
    return route.fulfill({ body: readFileSync(file), contentType: TYPES[path.split(".").pop()] ?? "application/octet-stream" });
  } catch {
    return route.fulfill({ status: 404 });
  }
});
await page.addInitScript((r) => {
  const handler = { postMessage: (m) => Promise.resolve({ ok: r[m.name] ?? null }) };
  window.webkit = { messageHandlers: { invoke: handler } };
}, replies);
await page.goto(`${ORIGIN}/index.html`);
// The list is drawn once every pack row is there (groups may hold them).
await page.waitForFunction(() => document.querySelectorAll(".rows .row").length >= 150);

// 1. Forced renders: each click on the Install tab runs a forced refresh, which renders
// at once and again when the install read answers.
const renders = await page.evaluate(async () => {
  const tab = document.querySelector("#tabs button[data-tab=install]");
  const times = [];
  // The page keeps only its last render entry: a new render is one with a new start.
  const last = () => performance.getEntriesByName("render").at(-1);
  for (let i = 0; i < 40; i++) {
    const before = last()?.startTime;
    tab.click();
    while (last()?.startTime === before) await new Promise((r) => setTimeout(r, 0));
    const entry = last();
    const t = performance.now();
    void document.body.offsetHeight; // the layout the render causes
    times.push([entry.duration, performance.now() - t]);
    await new Promise((r) => requestAnimationFrame(() => r()));
  }
  return times;
});
const renderMedian = median(renders.slice(5).map(([js, layout]) => js + layout));
const scriptMedian = median(renders.slice(5).map(([js]) => js));

// 2. Idle polling: nothing changes, so nothing re-renders.
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");
const metric = async () => {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
};
// The floor: an empty page in the same browser over the same time.
const blank = await browser.newPage();
const blankCdp = await blank.context().newCDPSession(blank);
await blankCdp.send("Performance.enable");
const blankMetric = async () => Object.fromEntries((await blankCdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
await page.waitForTimeout(2000);
const blankA = await blankMetric();
await page.evaluate(() => {
  window.__idleRenders = 0;
  new PerformanceObserver((list) => (window.__idleRenders += list.getEntriesByName("render").length)).observe({ type: "measure" });
});
const a = await metric();
const seconds = 20;
await page.waitForTimeout(seconds * 1000);
const b = await metric();
const blankB = await blankMetric();
const floor = blankB.TaskDuration - blankA.TaskDuration;
const idleRenders = await page.evaluate(() => window.__idleRenders);
const busy = b.TaskDuration - a.TaskDuration;
const script = b.ScriptDuration - a.ScriptDuration;

console.log(`page render, frame with 150 add-on rows: median ${renderMedian.toFixed(2)} ms over ${renders.length - 5} renders (goal < 16 ms); building the DOM ${scriptMedian.toFixed(2)} ms of it`);
console.log(`page idle while polling: main-thread busy ${(busy * 1000 / seconds).toFixed(2)} ms/s (${((busy / seconds) * 100).toFixed(3)} % of one core), script ${(script * 1000 / seconds).toFixed(2)} ms/s, ${idleRenders} renders in ${seconds} s; an empty page beside it: ${(floor * 1000 / seconds).toFixed(2)} ms/s`);
await browser.close();
