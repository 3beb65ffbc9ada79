// Checks the page's modules: none longer than 500 lines, no import circle among them
// (type-only imports count too: a circle of types still ties the modules together),
// and no import up the layers: the building blocks know neither the engine nor the
// screens, and the engine knows no screen (main.ts hands the screens to it).
// Usage: node scripts/check-modules.mjs [src folder]; exits 1 on a finding.
import { readdirSync, readFileSync, existsSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const MAX_LINES = 500;

function sources(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sources(path));
    else if (entry.name.endsWith(".ts") && !entry.name.endsWith(".d.ts")) out.push(path);
  }
  return out.sort();
}

// The local modules a source imports or re-exports, static or dynamic.
function importsOf(file, text) {
  const found = new Set();
  const pattern = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["'](\.{1,2}\/[^"']+)["']/g;
  for (const m of text.matchAll(pattern)) {
    const base = resolve(dirname(file), m[1]).replace(/\.(js|mjs|ts)$/, "");
    for (const candidate of [`${base}.ts`, join(base, "index.ts")]) {
      if (existsSync(candidate)) {
        found.add(candidate);
        break;
      }
    }
  }
  return [...found];
}

// Folders of src and the folders above them that they may not import from.
const ABOVE = { blocks: ["engine", "screens"], engine: ["screens"] };

function layerOf(src, file) {
  return relative(src, file).split(/[\\/]/)[0];
}

export function checkModules(src) {
  const files = sources(src);
  const problems = [];
  const graph = new Map();
  for (const file of files) {
    const text = readFileSync(file, "utf8");
    const lines = text.split("\n").length - (text.endsWith("\n") ? 1 : 0);
    if (lines > MAX_LINES) problems.push(`${relative(src, file)}: ${lines} lines (at most ${MAX_LINES})`);
    graph.set(file, importsOf(file, text));
  }
  for (const [file, imports] of graph) {
    const above = ABOVE[layerOf(src, file)] ?? [];
    for (const target of imports) {
      if (above.includes(layerOf(src, target))) problems.push(`${relative(src, file)} imports ${relative(src, target)}, a layer above it`);
    }
  }
  // Depth-first search; a module met again while still on the path closes a circle.
  const state = new Map();
  const path = [];
  const circles = new Set();
  const visit = (file) => {
    state.set(file, "open");
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === "open") {
        const circle = path.slice(path.indexOf(next)).concat(next).map((f) => relative(src, f));
        circles.add(circle.join(" -> "));
      } else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(file, "done");
  };
  for (const file of files) if (!state.has(file)) visit(file);
  for (const circle of circles) problems.push(`import circle: ${circle}`);
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const src = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), "..", "src"));
  const problems = checkModules(src);
  for (const p of problems) console.error(p);
  if (problems.length > 0) process.exit(1);
  console.log(`page modules: ${sources(src).length} modules, none over ${MAX_LINES} lines, no import circle, none up the layers`);
}
