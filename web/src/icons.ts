// The Lucide icons, drawn inline as 24×24 stroke SVG from the shapes the build takes
// out of lucide-static; and the window caption glyphs.
import { ICON_SHAPES } from "generated:icons";

const SVG = "http://www.w3.org/2000/svg";

export type IconName =
  | "check" | "circle-check" | "circle-arrow-down" | "download" | "upload" | "refresh-cw"
  | "triangle-alert" | "circle-x" | "circle-minus" | "info" | "external-link" | "lock"
  | "chevron-down" | "chevron-right" | "clock" | "link" | "x" | "flask-conical" | "gamepad-2"
  | "folder-open" | "folder-search" | "log-in" | "save" | "rotate-ccw" | "ellipsis"
  | "layout-template" | "settings" | "sliders-horizontal" | "puzzle" | "user" | "plus"
  | "archive" | "log-out" | "copy";

// Each icon is drawn once and then cloned, which is several times cheaper.
const drawn = new Map<string, SVGSVGElement>();

export function icon(name: IconName, className = "icon"): SVGSVGElement {
  const key = `${className}|${name}`;
  let svg = drawn.get(key);
  if (!svg) {
    svg = draw(name, className);
    drawn.set(key, svg);
  }
  return svg.cloneNode(true) as SVGSVGElement;
}

function draw(name: IconName, className: string): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("class", `${className} i-${name}`);
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", "24");
  svg.setAttribute("height", "24");
  svg.setAttribute("fill", "none");
  svg.setAttribute("stroke", "currentColor");
  svg.setAttribute("stroke-width", "2");
  svg.setAttribute("stroke-linecap", "round");
  svg.setAttribute("stroke-linejoin", "round");
  svg.setAttribute("aria-hidden", "true");
  for (const [tag, attributes] of ICON_SHAPES[name] ?? []) {
    const shape = document.createElementNS(SVG, tag);
    for (const [key, value] of Object.entries(attributes)) shape.setAttribute(key, value);
    svg.appendChild(shape);
  }
  return svg;
}

export type Glyph = "minimize" | "maximize" | "restore" | "close";

// Thin 10 px caption glyphs in the manner of the Windows title bar.
const GLYPHS: Record<Glyph, string[]> = {
  minimize: ["M0 5.5h10"],
  maximize: ["M0.5 0.5h9v9h-9z"],
  restore: ["M2.5 0.5h7v7", "M0.5 2.5h7v7h-7z"],
  close: ["M0.5 0.5l9 9", "M9.5 0.5l-9 9"],
};

export function glyph(name: Glyph): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("class", `glyph g-${name}`);
  svg.setAttribute("viewBox", "0 0 10 10");
  svg.setAttribute("width", "10");
  svg.setAttribute("height", "10");
  svg.setAttribute("aria-hidden", "true");
  for (const d of GLYPHS[name]) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    path.setAttribute("fill", "none");
    path.setAttribute("stroke", "currentColor");
    path.setAttribute("stroke-width", "1");
    svg.appendChild(path);
  }
  return svg;
}

export type Tone = "ok" | "act" | "warn" | "bad" | "off" | "info";

export const TONE_ICONS: Record<Tone, IconName> = {
  ok: "circle-check",
  act: "circle-arrow-down",
  warn: "triangle-alert",
  bad: "circle-x",
  off: "circle-minus",
  info: "info",
};
