// Builds the page into one folder: index.html, app.js, app.css, licences.js,
// texture.png and the eight font files. Usage: node scripts/build.mjs --out DIR
// Needs only node_modules (installed by `npm ci`), never the network.
import { build } from "esbuild";
import { mkdirSync, readFileSync, writeFileSync, copyFileSync, rmSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { texturePng } from "./texture.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const modules = join(root, "node_modules");

function argument(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}
const out = resolve(argument("--out") ?? join(root, "dist"));

// The icons the page draws, taken from lucide-static at build time.
export const ICON_NAMES = [
  "check", "circle-check", "circle-arrow-down", "download", "upload", "refresh-cw",
  "triangle-alert", "circle-x", "circle-minus", "info", "external-link", "lock",
  "chevron-down", "chevron-right", "clock", "link", "x", "flask-conical", "gamepad-2",
  "folder-open", "folder-search", "log-in", "save", "rotate-ccw", "ellipsis",
  "layout-template", "settings", "sliders-horizontal", "puzzle", "user", "plus",
  "archive", "log-out", "copy",
];

// The fonts: family folder, file stem, weight.
const FONTS = [
  ["archivo", "archivo", 600], ["archivo", "archivo", 700], ["archivo", "archivo", 800],
  ["manrope", "manrope", 400], ["manrope", "manrope", 600], ["manrope", "manrope", 700],
  ["jetbrains-mono", "jetbrains-mono", 500], ["jetbrains-mono", "jetbrains-mono", 700],
];

// Every package whose files end up in the page, for the licences screen.
const BUNDLED = ["@fontsource/archivo", "@fontsource/manrope", "@fontsource/jetbrains-mono", "lucide-static"];

// An SVG file's child elements as [tag, attributes] pairs.
function iconShapes(name) {
  const text = readFileSync(join(modules, "lucide-static", "icons", `${name}.svg`), "utf8");
  const body = text.slice(text.indexOf(">", text.indexOf("<svg")) + 1, text.lastIndexOf("</svg>"));
  const shapes = [];
  for (const m of body.matchAll(/<([a-z]+)\s([^>]*?)\/?>/g)) {
    const attributes = {};
    for (const a of m[2].matchAll(/([a-z-]+)="([^"]*)"/g)) attributes[a[1]] = a[2];
    shapes.push([m[1], attributes]);
  }
  if (shapes.length === 0) throw new Error(`icon ${name} has no shapes`);
  return shapes;
}

function licences() {
  return BUNDLED.map((name) => {
    const dir = join(modules, ...name.split("/"));
    const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
    const file = readdirSync(dir).find((f) => /^licen[cs]e/i.test(f));
    if (!file) throw new Error(`${name} has no licence file`);
    return { name, version: pkg.version, licence: pkg.license, text: readFileSync(join(dir, file), "utf8") };
  });
}

const generated = {
  name: "generated",
  setup(b) {
    b.onResolve({ filter: /^generated:/ }, (args) => ({ path: args.path, namespace: "generated" }));
    b.onLoad({ filter: /.*/, namespace: "generated" }, (args) => {
      if (args.path === "generated:icons") {
        const icons = Object.fromEntries(ICON_NAMES.map((n) => [n, iconShapes(n)]));
        return { contents: `export const ICON_SHAPES = ${JSON.stringify(icons)};`, loader: "js" };
      }
      if (args.path === "generated:licences") {
        return { contents: `export const LICENCES = ${JSON.stringify(licences())};`, loader: "js" };
      }
      return undefined;
    });
  },
};

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, "fonts"), { recursive: true });

const common = {
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: true,
  legalComments: "none",
  charset: "utf8",
  logLevel: "warning",
  plugins: [generated],
};
await build({
  ...common,
  entryPoints: [join(root, "src", "main.ts")],
  outfile: join(out, "app.js"),
  external: ["./licences.js"],
});
await build({ ...common, entryPoints: [join(root, "src", "licences.ts")], outfile: join(out, "licences.js") });
await build({
  ...common,
  entryPoints: [join(root, "src", "style", "app.css")],
  outfile: join(out, "app.css"),
  external: ["*.woff2", "*.png"],
});

copyFileSync(join(root, "src", "index.html"), join(out, "index.html"));
writeFileSync(join(out, "texture.png"), texturePng());
for (const [family, stem, weight] of FONTS) {
  const from = join(modules, "@fontsource", family, "files", `${stem}-latin-${weight}-normal.woff2`);
  copyFileSync(from, join(out, "fonts", `${stem}-${weight}.woff2`));
}

// The list of assets, one path a line, read by the asset table generator.
const assets = [];
(function walk(dir, prefix) {
  for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (entry.isDirectory()) walk(join(dir, entry.name), `${prefix}${entry.name}/`);
    else assets.push(`${prefix}${entry.name}`);
  }
})(out, "");
writeFileSync(`${out}.list`, assets.join("\n") + "\n");
