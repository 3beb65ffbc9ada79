// Page benchmark: the built page in Debian's chromium over the fake bridge and the
// signed-in replies of the page's own tests (web/tests/page/fake_bridge.ts and
// fixtures.ts, bundled here with the page's esbuild), so that the bridge and the
// replies the benchmark answers with are the ones the tests keep up to date.
//  1. A render of the frame with a 150-row add-on list (the engine's render plus the
//     layout it causes), goal under 16 ms (one frame at 60 Hz).
//  2. The page's CPU while it polls and nothing changes, over 20 s, beside an empty
//     page in the same browser.
// It fails (exit status 1, saying why) when the page does not draw every row or calls
// a command the replies do not answer: then it measures nothing.
// Usage: node bench/page_bench.mjs [--quick] <built page folder>   (the build's dist folder)
//   --quick: a few renders and 2 s of polling, to check that it still runs.
import { chromium } from "../web/node_modules/playwright-core/index.mjs";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const args = process.argv.slice(2);
const quick = args[0] === "--quick";
const dist = quick ? args[1] : args[0];
if (!dist) {
  console.error("usage: node bench/page_bench.mjs [--quick] <built page folder>");
  process.exit(2);
}
const ORIGIN = "https://brenmar.bench";
const TYPES = { html: "text/html", js: "text/javascript", css: "text/css", woff2: "font/woff2", png: "image/png" };

class Broken extends Error {}
function fail(why) {
  throw new Broken(why);
}

// The tests' fake bridge and replies, bundled from their sources. They import the test
// runner for its `test` and `expect` only, which are not used here.
async function testSupport() {
  const esbuild = createRequire(import.meta.url)("../web/node_modules/esbuild");
  const web = fileURLToPath(new URL("../web/", import.meta.url));
  const built = await esbuild.build({
    stdin: {
      contents:
        'export { installFakeBridge } from "./tests/page/fake_bridge.ts";\n' +
        'export { installView, ok, row, signedInScript } from "./tests/page/fixtures.ts";\n',
      resolveDir: web,
      loader: "ts",
      sourcefile: "page_bench_support.ts",
    },
    bundle: true,
    format: "esm",
    platform: "node",
    write: false,
    logLevel: "silent",
    plugins: [
      {
        name: "no-test-runner",
        setup(build) {
          build.onResolve({ filter: /^@playwright\/test$/ }, () => ({ path: "runner", namespace: "no-test-runner" }));
          build.onLoad({ filter: /.*/, namespace: "no-test-runner" }, () => ({
            contents: "export const test = undefined; export const expect = undefined;",
            loader: "js",
          }));
        },
      },
    ],
  });
  const text = built.outputFiles[0].text;
  return import(`data:text/javascript;base64,${Buffer.from(text).toString("base64")}`);
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const support = await testSupport();
const STATUSES = ["up_to_date", "update_available", "missing", "up_to_date"];
const rows = Array.from({ length: 150 }, (_, n) => {
  const i = n + 1;
  return { ...support.row(i, STATUSES[i % 4]), profile: i % 7 === 0, interface: i === 3, new: i % 11 === 0, latestVersion: `1.${i}.1` };
});
const view = support.installView("retail", 0, { state: "update_available", pack: { id: "bench", savedAt: null, addons: rows } });
const script = support.signedInScript();
script.install_refresh = [support.ok(view)];
script.install_state = [support.ok(view)];
// Nothing to offer: the idle page of a player whose games are all known.
script.game_offer ??= [support.ok(null)];

const browser = await chromium.launch({ executablePath: process.env.BRENMAR_CHROMIUM ?? "/usr/bin/chromium", headless: true });
try {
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
  await page.addInitScript(support.installFakeBridge, script);
  await page.goto(`${ORIGIN}/index.html`);
  // The list is drawn once every pack row is there (groups may hold them).
  try {
    await page.waitForFunction(() => document.querySelectorAll(".rows .row").length >= 150, null, { timeout: 20_000 });
  } catch {
    const drawn = await page.evaluate(() => document.querySelectorAll(".rows .row").length);
    fail(`the page drew ${drawn} of the 150 rows`);
  }

  // 1. Forced renders: each click on the Install tab runs a forced refresh, which renders
  // at once and again when the install read answers.
  const count = quick ? 8 : 40;
  const warm = quick ? 2 : 5;
  const renders = await page.evaluate(async (n) => {
    const tab = document.querySelector("#tabs button[data-tab=install]");
    const times = [];
    // The page keeps only its last render entry: a new render is one with a new start.
    const last = () => performance.getEntriesByName("render").at(-1);
    for (let i = 0; i < n; i++) {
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
  }, count);
  const renderMedian = median(renders.slice(warm).map(([js, layout]) => js + layout));
  const scriptMedian = median(renders.slice(warm).map(([js]) => js));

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
  await page.waitForTimeout(quick ? 500 : 2000);
  const blankA = await blankMetric();
  await page.evaluate(() => {
    window.__idleRenders = 0;
    new PerformanceObserver((list) => (window.__idleRenders += list.getEntriesByName("render").length)).observe({ type: "measure" });
  });
  const a = await metric();
  const seconds = quick ? 2 : 20;
  await page.waitForTimeout(seconds * 1000);
  const b = await metric();
  const blankB = await blankMetric();
  const floor = blankB.TaskDuration - blankA.TaskDuration;
  const idleRenders = await page.evaluate(() => window.__idleRenders);
  const busy = b.TaskDuration - a.TaskDuration;
  const script_ = b.ScriptDuration - a.ScriptDuration;

  // Every call the page made must have had its answer.
  const called = await page.evaluate(() => [...new Set(window.__bridge.calls.map((c) => c.name))]);
  const unanswered = called.filter((name) => !(name in script));
  if (unanswered.length > 0) fail(`the page called commands the replies do not answer: ${unanswered.join(", ")}`);
  if (!Number.isFinite(renderMedian)) fail("no render was timed");

  console.log(`page render, frame with 150 add-on rows: median ${renderMedian.toFixed(2)} ms over ${renders.length - warm} renders (goal < 16 ms); building the DOM ${scriptMedian.toFixed(2)} ms of it`);
  console.log(`page idle while polling: main-thread busy ${(busy * 1000 / seconds).toFixed(2)} ms/s (${((busy / seconds) * 100).toFixed(3)} % of one core), script ${(script_ * 1000 / seconds).toFixed(2)} ms/s, ${idleRenders} renders in ${seconds} s; an empty page beside it: ${(floor * 1000 / seconds).toFixed(2)} ms/s`);
} catch (error) {
  if (!(error instanceof Broken)) throw error;
  console.error(`page_bench: ${error.message}`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
