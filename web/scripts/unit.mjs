// Checks the page's modules (size, no import circle), then bundles the pure-logic tests
// (tests/unit/*.test.ts) and runs them with node's test runner.
// Usage: node scripts/unit.mjs --out DIR
import { build } from "esbuild";
import { readdirSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { spawnSync } from "node:child_process";
import { generated } from "./generated.mjs";
import { checkModules } from "./check-modules.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const i = process.argv.indexOf("--out");
const out = resolve(i > 0 ? process.argv[i + 1] : join(root, "test-results", "unit"));
const dir = join(root, "tests", "unit");
const tests = readdirSync(dir).filter((f) => f.endsWith(".test.ts"));

const problems = checkModules(join(root, "src"));
for (const p of problems) console.error(`page modules: ${p}`);
if (problems.length > 0) process.exit(1);

rmSync(out, { recursive: true, force: true });
await build({
  entryPoints: tests.map((t) => join(dir, t)),
  outdir: out,
  outExtension: { ".js": ".mjs" },
  bundle: true,
  format: "esm",
  platform: "node",
  target: "node18",
  logLevel: "warning",
  plugins: [generated],
  external: ["node:*"],
});
const files = tests.map((t) => join(out, t.replace(/\.ts$/, ".mjs")));
const run = spawnSync(process.execPath, ["--test", ...files], { stdio: "inherit" });
process.exit(run.status ?? 1);
