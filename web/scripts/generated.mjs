// The modules the build makes from node_modules: "generated:icons" (the Lucide shapes
// the page draws) and "generated:licences" (the licence text of every bundled package).
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const modules = join(root, "node_modules");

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
export const FONTS = [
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

export const generated = {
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

