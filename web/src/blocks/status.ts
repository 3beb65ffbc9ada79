// Blocks that tell a state: spinner, chip, information bar, hero block, progress bar.
import { h, type Child } from "../dom";
import { icon, TONE_ICONS, type IconName, type Tone } from "../icons";
import { hooks } from "./hooks";

// One turn of a spinner; the style sheet slows it down when the system asks for
// reduced motion.
const SPIN_MS = 800;
const SLOW_SPIN_MS = 2400;

function turnMs(): number {
  return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ? SLOW_SPIN_MS : SPIN_MS;
}

// A spinner whose turn is set from the page clock, so that spinners that appear at
// different times turn together. The phase is taken over the turn in force.
export function spinner(): HTMLSpanElement {
  const s = h("span", { class: "spinner", role: "presentation" });
  s.style.animationDelay = `-${hooks.clock.now() % turnMs()}ms`;
  return s;
}

export function chip(label: string, tone: Tone | "spin", shownIcon?: IconName): HTMLSpanElement {
  return h(
    "span",
    { class: `chip ${tone === "spin" ? "busy" : tone}` },
    tone === "spin" ? spinner() : icon(shownIcon ?? TONE_ICONS[tone]),
    h("span", {}, label),
  );
}

export interface BarOptions {
  tone: Tone;
  parts: Child[];
  button?: HTMLButtonElement;
  icon?: IconName | "spinner";
}

// An information bar. The notice stack takes every bar out of the screen; a bar's
// tone, text, button and spinner travel with it in its data.
export function infoBar(options: BarOptions): HTMLDivElement {
  const shownIcon = options.icon === "spinner" ? spinner() : icon(options.icon ?? TONE_ICONS[options.tone]);
  const alert = options.tone === "bad" || options.tone === "warn";
  const bar = h(
    "div",
    { class: `bar-note ${options.tone}`, role: alert ? "alert" : "status" },
    shownIcon,
    h("span", { class: "text" }, ...options.parts),
    options.button,
  );
  if (options.icon === "spinner") bar.dataset["spinner"] = "1";
  return bar;
}

export interface HeroOptions {
  tone: Tone | "brand";
  icon?: IconName | "spinner";
  title: string;
  subtitle?: Child;
  buttons?: HTMLButtonElement[];
  // A small line above the mark.
  eyebrow?: string;
}

export function hero(options: HeroOptions): HTMLElement {
  const toneIcon = options.tone === "brand" ? "puzzle" : TONE_ICONS[options.tone];
  const mark = options.icon === "spinner" ? spinner() : icon(options.icon ?? toneIcon);
  return h(
    "section",
    { class: `hero ${options.tone}` },
    options.eyebrow ? h("p", { class: "hero-eyebrow" }, options.eyebrow) : null,
    h("div", { class: "hero-mark" }, mark),
    h("h1", { class: "hero-title" }, options.title),
    options.subtitle ? h("div", { class: "hero-sub" }, options.subtitle) : null,
    options.buttons && options.buttons.length > 0 ? h("div", { class: "hero-buttons" }, ...options.buttons) : null,
  );
}

export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.round((100 * done) / total) : 0;
}

export function progressBar(done: number, total: number, caption: string): HTMLDivElement {
  const percent = progressPercent(done, total);
  const fill = h("div", { class: "fill" });
  fill.style.width = `${percent}%`;
  return h(
    "div",
    { class: "progress" },
    h("div", { class: "caption" }, h("span", {}, caption), h("span", { class: "num" }, `${percent}%`)),
    h(
      "div",
      { class: "track", role: "progressbar", "aria-valuemin": 0, "aria-valuemax": 100, "aria-valuenow": percent, "aria-label": caption },
      fill,
    ),
  );
}
