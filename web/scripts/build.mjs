// Builds the page into one folder: index.html, app.js, app.css, licences.js,
// texture.png and the eight font files. Usage: node scripts/build.mjs --out DIR
// Needs only node_modules (installed by `npm ci`), never the network.
import { build } from "esbuild";
import { mkdirSync, writeFileSync, copyFileSync, rmSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { texturePng } from "./texture.mjs";
import { FONTS, generated } from "./generated.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const modules = join(root, "node_modules");

function argument(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}
const out = resolve(argument("--out") ?? join(root, "dist"));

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
