// The document frame: the header with the window buttons, the nav row (tabs, games
// bar, account area), the body that holds the current screen, and the foot.
import { infoBar } from "../blocks/status";
import { spinner } from "../blocks/status";
import { byId, h, replaceChildren, type Child } from "../dom";
import { glyph, icon, type Tone } from "../icons";
import type { Engine } from "./engine";
import type { FootPart, Screens, Tab } from "./screens";

// Presses on these never start a window drag.
const NOT_A_HANDLE = "button, a, input, select, textarea, [role=menu], .menu";
const OFF_NAV_STATES = ["signed_out", "signing_in", "sign_in_error"];

export class Frame {
  wireWindow(engine: Engine): void {
    const minimize = byId<HTMLButtonElement>("minimize");
    const maximize = byId<HTMLButtonElement>("maximize");
    const close = byId<HTMLButtonElement>("close");
    minimize.replaceChildren(glyph("minimize"));
    maximize.replaceChildren(glyph("maximize"));
    close.replaceChildren(glyph("close"));
    minimize.addEventListener("click", () => void engine.windowControl("minimize"));
    maximize.addEventListener("click", () => void engine.windowControl("toggle_maximize"));
    close.addEventListener("click", () => void engine.closeWindow());
    for (const handle of [byId("bar"), byId("nav")]) {
      handle.addEventListener("mousedown", (event) => {
        if (event.button !== 0) return;
        if (event.target instanceof Element && event.target.closest(NOT_A_HANDLE)) return;
        event.preventDefault();
        void engine.windowControl(event.detail === 2 ? "toggle_maximize" : "drag");
      });
    }
  }

  showMaximized(maximized: boolean): void {
    const maximize = byId<HTMLButtonElement>("maximize");
    const label = maximized ? "Restore" : "Maximize";
    maximize.replaceChildren(glyph(maximized ? "restore" : "maximize"));
    maximize.setAttribute("aria-label", label);
    maximize.title = label;
  }

  showEnvironment(label: string | null): void {
    const env = byId("env");
    env.textContent = label ?? "";
    env.hidden = label === null;
  }

  showStartFailure(text: string): void {
    replaceChildren(byId("body"), [h("p", { class: "start-failure" }, text)]);
  }

  wireTabs(choose: (tab: Tab) => void): void {
    for (const b of byId("tabs").querySelectorAll<HTMLButtonElement>("button[data-tab]")) {
      b.addEventListener("click", () => choose(b.dataset["tab"] as Tab));
    }
  }

  bar(tone: Tone, text: string, withSpinner: boolean, action?: HTMLButtonElement): HTMLDivElement {
    return infoBar({
      tone,
      parts: [text],
      ...(action ? { button: action } : {}),
      ...(withSpinner ? { icon: "spinner" as const } : {}),
    });
  }

  renderNav(engine: Engine, screens: Screens): void {
    const state = engine.session?.state ?? "signed_out";
    const updating = engine.update?.updating ?? false;
    const navShown = !updating && engine.session?.account != null && !OFF_NAV_STATES.includes(state);
    const nav = byId("nav");
    nav.hidden = !navShown;

    const tabs = byId("tabs");
    tabs.hidden = updating || !engine.signedIn;
    for (const b of tabs.querySelectorAll<HTMLButtonElement>("button[data-tab]")) {
      const tab = b.dataset["tab"];
      b.hidden = tab === "creator" && state !== "admin";
      b.setAttribute("aria-pressed", String(tab === engine.tab));
    }

    const games = byId("game");
    games.hidden = !navShown;
    games.toggleAttribute("inert", !engine.signedIn);
    games.classList.toggle("off", !engine.signedIn);
    replaceChildren(games, navShown ? screens.gamesBar(engine) : []);
    replaceChildren(byId("account"), navShown ? screens.account(engine) : []);
  }

  // Puts the screen into the body and returns its information bars, taken out for the
  // notice stack. A focused text field gets the focus back, with its selection.
  placeScreen(nodes: Child[], options: { center: boolean; sets: boolean; stale: boolean }): HTMLElement[] {
    const body = byId("body");
    const active = document.activeElement;
    let kept: { label: string; start: number | null; end: number | null } | null = null;
    if ((active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) && body.contains(active)) {
      const label = active.getAttribute("aria-label") ?? active.labels?.[0]?.textContent ?? "";
      let start: number | null = null;
      let end: number | null = null;
      try {
        start = active.selectionStart;
        end = active.selectionEnd;
      } catch {
        // Inputs without a selection (checkboxes).
      }
      if (label !== "") kept = { label, start, end };
    }

    const classes = ["content", options.sets ? "sets" : "", options.center ? "center" : "", options.stale ? "stale" : ""];
    const content = h("div", { class: classes.filter(Boolean).join(" ") }, ...nodes);
    if (options.stale) content.setAttribute("inert", "");
    const bars = Array.from(content.querySelectorAll<HTMLElement>(".bar-note"));
    for (const bar of bars) bar.remove();
    body.replaceChildren(content);

    if (kept) {
      const fields = content.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input, textarea");
      for (const field of fields) {
        const label = field.getAttribute("aria-label") ?? field.labels?.[0]?.textContent ?? "";
        if (label !== kept.label) continue;
        field.focus();
        try {
          if (kept.start !== null && kept.end !== null) field.setSelectionRange(kept.start, kept.end);
        } catch {
          // As above.
        }
        break;
      }
    }
    return bars;
  }

  renderFoot(parts: FootPart[]): void {
    const foot = byId("foot");
    foot.hidden = parts.length === 0;
    replaceChildren(
      foot,
      parts.map((p) =>
        h(
          "span",
          { class: "foot-part" },
          p.icon === "spinner" ? spinner() : p.icon ? icon(p.icon) : null,
          h("span", {}, p.text),
          p.button,
        ),
      ),
    );
  }
}
