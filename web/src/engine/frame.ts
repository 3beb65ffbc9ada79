// The document frame: the header with the window buttons, the nav row (tabs, games
// bar, account area), the body that holds the current screen, and the foot.
import { infoBar, spinner } from "../blocks/status";
import { byId, h, replaceChildren, type Child } from "../dom";
import { glyph, icon, type Tone } from "../icons";
import type { FootPart, Page, Tab } from "./page";
import type { WindowAct } from "./window_controls";

// What the nav row reads of the page.
export type NavState = Pick<Page, "session" | "update" | "signedIn" | "tab">;

export interface KeptFocus {
  label: string;
  start: number | null;
  end: number | null;
}

// What the window buttons and the header presses do.
export interface WindowActions {
  control(act: WindowAct): Promise<void>;
  close(): Promise<void>;
}

// Presses on these never start a window drag.
const NOT_A_HANDLE = "button, a, input, select, textarea, [role=menu], .menu";
const OFF_NAV_STATES = ["signed_out", "signing_in", "sign_in_error"];

export class Frame {
  wireWindow(actions: WindowActions): void {
    const minimize = byId<HTMLButtonElement>("minimize");
    const maximize = byId<HTMLButtonElement>("maximize");
    const close = byId<HTMLButtonElement>("close");
    minimize.replaceChildren(glyph("minimize"));
    maximize.replaceChildren(glyph("maximize"));
    close.replaceChildren(glyph("close"));
    minimize.addEventListener("click", () => void actions.control("minimize"));
    maximize.addEventListener("click", () => void actions.control("toggle_maximize"));
    close.addEventListener("click", () => void actions.close());
    for (const handle of [byId("bar"), byId("nav")]) {
      handle.addEventListener("mousedown", (event) => {
        if (event.button !== 0) return;
        if (event.target instanceof Element && event.target.closest(NOT_A_HANDLE)) return;
        event.preventDefault();
        void actions.control(event.detail === 2 ? "toggle_maximize" : "drag");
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

  // Shows or hides the nav row, the tabs and the games bar for the state; true when
  // the nav row shows (and the games bar and the account area are to be filled).
  renderNav(nav: NavState): boolean {
    const state = nav.session?.state ?? "signed_out";
    const updating = nav.update?.updating ?? false;
    const navShown = !updating && nav.session?.account != null && !OFF_NAV_STATES.includes(state);
    byId("nav").hidden = !navShown;

    const tabs = byId("tabs");
    tabs.hidden = updating || !nav.signedIn;
    for (const b of tabs.querySelectorAll<HTMLButtonElement>("button[data-tab]")) {
      const tab = b.dataset["tab"];
      b.hidden = tab === "creator" && state !== "admin";
      b.setAttribute("aria-pressed", String(tab === nav.tab));
    }

    const games = byId("game");
    games.hidden = !navShown;
    games.toggleAttribute("inert", !nav.signedIn);
    games.classList.toggle("off", !nav.signedIn);
    return navShown;
  }

  // A part that would be drawn as it stands is left in place: it keeps its focus, and
  // the window does not paint it anew.
  fillNav(gamesBar: Child[], account: Child[]): void {
    keepOrReplace(byId("game"), gamesBar);
    keepOrReplace(byId("account"), account);
  }

  // The text field of the body that has the focus, with its selection, taken before
  // a screen is built (a screen may take its old parts out of the body).
  focusedField(): KeptFocus | null {
    const body = byId("body");
    const active = document.activeElement;
    if (!(active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) || !body.contains(active)) return null;
    const label = active.getAttribute("aria-label") ?? active.labels?.[0]?.textContent ?? "";
    let start: number | null = null;
    let end: number | null = null;
    try {
      start = active.selectionStart;
      end = active.selectionEnd;
    } catch {
      // Inputs without a selection (checkboxes).
    }
    return label !== "" ? { label, start, end } : null;
  }

  // Puts the screen into the body and returns its information bars, taken out for the
  // notice stack. The field that had the focus gets it back, with its selection.
  // Another screen than the last (`screen` names it) opens at its top; the Install tab
  // puts back its own place in the list.
  placeScreen(
    nodes: Child[],
    options: { center: boolean; sets: boolean; stale: boolean; screen: string },
    kept: KeptFocus | null,
  ): HTMLElement[] {
    const body = byId("body");
    const classes = ["content", options.sets ? "sets" : "", options.center ? "center" : "", options.stale ? "stale" : ""];
    const content = h("div", { class: classes.filter(Boolean).join(" ") }, ...nodes);
    if (options.stale) content.setAttribute("inert", "");
    const bars = Array.from(content.querySelectorAll<HTMLElement>(".bar-note"));
    for (const bar of bars) bar.remove();
    body.replaceChildren(content);
    if (body.dataset["screen"] !== options.screen) {
      body.dataset["screen"] = options.screen;
      body.scrollTop = 0;
    }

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

  // Each part, and each piece of a part between its " · ", goes to a line of its own
  // whole when the line is full: with large text the foot grows a line rather than
  // breaking "today at 08:14" or "Release 42" in two.
  renderFoot(parts: FootPart[]): void {
    const foot = byId("foot");
    foot.hidden = parts.length === 0;
    const pieces = (text: string): Child[] =>
      text.split(" · ").flatMap((piece, i) => [i > 0 ? " · " : null, h("span", { class: "foot-piece" }, piece)]);
    replaceChildren(
      foot,
      parts.map((p) =>
        h(
          "span",
          { class: "foot-part" },
          p.icon === "spinner" ? spinner() : p.icon ? icon(p.icon) : null,
          h("span", { class: "foot-text" }, ...pieces(p.text)),
          p.button,
        ),
      ),
    );
  }
}

function keepOrReplace(parent: Element, children: Child[]): void {
  const nodes = children.filter((c): c is Node | string => c !== null && c !== undefined && c !== false);
  const same =
    nodes.length === parent.childNodes.length &&
    nodes.every((n, i) => {
      const old = parent.childNodes[i]!;
      return typeof n === "string" ? old.nodeType === Node.TEXT_NODE && old.textContent === n : old.isEqualNode(n);
    });
  if (!same) replaceChildren(parent, children);
}
