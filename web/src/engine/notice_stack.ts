// The notice stack on the page: the screen's information bars, the notices that
// actions post and the self-update banner, each with a close button, its text as its
// title and, when transient, a life bar. The timing is NoticeBook's.
import { errorPair, type CommandError } from "../bridge";
import type { Clock } from "../clock";
import { h } from "../dom";
import { icon, type Tone } from "../icons";
import { lasts, NOTICE_LIFE_MS, NoticeBook, type NoticeInput } from "./notices";
import { infoBar } from "../blocks/status";

export interface ExtraNotice {
  tone: Tone;
  text: string;
}

interface Item extends NoticeInput {
  bar: HTMLElement;
  extra: boolean;
}

const TONES: readonly Tone[] = ["ok", "act", "warn", "bad", "off", "info"];

function toneOf(bar: HTMLElement): Tone {
  return TONES.find((t) => bar.classList.contains(t)) ?? "info";
}

function itemOf(bar: HTMLElement, banner: boolean, extra: boolean): Item {
  const tone = toneOf(bar);
  const text = bar.querySelector(".text")?.textContent ?? bar.textContent ?? "";
  const lasting = lasts(tone, bar.querySelector("button") !== null, bar.dataset["spinner"] === "1");
  return { id: `${bar.className}|${text}`, tone, lasting, banner, bar, extra };
}

export class NoticeStack {
  private readonly book = new NoticeBook<Item>();
  private readonly shownNodes = new Map<string, { node: HTMLElement; life: Animation | null }>();
  private screenBars: HTMLElement[] = [];
  private extras: ExtraNotice[] = [];
  private timer: number | null = null;

  constructor(
    private readonly clock: Clock,
    private readonly tab: () => string,
    // The self-update banner's bar when it shows, and what its close button does.
    private readonly banner: { bar: () => HTMLElement | null; close: () => void },
  ) {}

  setScreenBars(bars: HTMLElement[]): void {
    this.screenBars = bars;
  }

  // Posts a notice of an action and shows it.
  post(notice: ExtraNotice): void {
    const again = this.extras.find((e) => e.text === notice.text);
    this.extras = this.extras.filter((e) => e.text !== notice.text);
    this.extras.push(notice);
    if (again) {
      // Posting again makes it new: first appearance now, no dismissal.
      const id = itemOf(infoBar({ tone: again.tone, parts: [again.text] }), false, true).id;
      this.book.forget(id);
      this.drop(id);
    }
    this.render();
  }

  private inputs(banner: HTMLElement | null): Item[] {
    const items: Item[] = [];
    if (banner) items.push(itemOf(banner, true, false));
    for (const bar of this.screenBars) items.push(itemOf(bar, false, false));
    for (const extra of this.extras) items.push(itemOf(infoBar({ tone: extra.tone, parts: [extra.text] }), false, true));
    // One notice per identity: the first one given wins.
    const seen = new Set<string>();
    return items.filter((i) => !seen.has(i.id) && (seen.add(i.id), true));
  }

  render(): void {
    const shown = this.book.update(this.inputs(this.banner.bar()), this.tab(), this.clock.elapsed());
    this.paint(shown.map((s) => ({ item: s.input, left: s.left, paused: s.paused })));
  }

  private repaint(): void {
    this.paint(this.book.shown(this.clock.elapsed()).map((s) => ({ item: s.input, left: s.left, paused: s.paused })));
  }

  private paint(shown: Array<{ item: Item; left: number | null; paused: boolean }>): void {
    const stack = document.getElementById("notices");
    if (!stack) return;
    const keep = new Set(shown.map((s) => s.item.id));
    for (const id of Array.from(this.shownNodes.keys())) if (!keep.has(id)) this.drop(id);
    const nodes: HTMLElement[] = [];
    for (const { item, left, paused } of shown) {
      let entry = this.shownNodes.get(item.id);
      if (!entry) {
        entry = this.make(item, left, paused);
        this.shownNodes.set(item.id, entry);
      }
      nodes.push(entry.node);
    }
    // Reorder only when needed, so a hovered notice keeps its place under the pointer.
    const current = Array.from(stack.children);
    if (current.length !== nodes.length || nodes.some((n, i) => current[i] !== n)) stack.replaceChildren(...nodes);
    this.schedule();
  }

  private make(item: Item, left: number | null, paused: boolean): { node: HTMLElement; life: Animation | null } {
    const text = item.bar.querySelector(".text")?.textContent ?? "";
    const close = h("button", { type: "button", class: "notice-close", "aria-label": "Close", title: "Close" }, icon("x"));
    const node = h("div", { class: `notice ${item.tone}`, title: text }, item.bar, close);
    let life: Animation | null = null;
    if (left !== null) {
      const bar = h("div", { class: "life" });
      node.append(bar);
      if (typeof bar.animate === "function") {
        life = bar.animate([{ transform: `scaleX(${left / NOTICE_LIFE_MS})` }, { transform: "scaleX(0)" }], {
          duration: Math.max(left, 1),
          easing: "linear",
          fill: "forwards",
        });
        if (paused) life.pause();
      } else {
        bar.style.transform = `scaleX(${left / NOTICE_LIFE_MS})`;
      }
    }
    node.addEventListener("mouseenter", () => {
      this.book.hover(item.id, this.clock.elapsed());
      life?.pause();
      this.schedule();
    });
    node.addEventListener("mouseleave", () => {
      this.book.leave(item.id, this.clock.elapsed());
      life?.play();
      this.schedule();
    });
    close.addEventListener("click", (event) => {
      event.stopPropagation();
      if (item.banner) {
        this.banner.close();
        this.render();
        return;
      }
      if (item.extra) this.extras = this.extras.filter((e) => e.text !== text);
      this.book.close(item.id);
      this.repaint();
    });
    return { node, life };
  }

  private drop(id: string): void {
    const entry = this.shownNodes.get(id);
    entry?.life?.cancel();
    entry?.node.remove();
    this.shownNodes.delete(id);
  }

  // One timer for the next transient notice to run out.
  private schedule(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    const now = this.clock.elapsed();
    const next = this.book.nextExpiry(now);
    if (next === null) return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.repaint();
    }, next - now + 1);
  }
}

// The general error line (shown as a lasting bar at the end of the screen): the
// error's message, except for the two codes the sign-in screen tells.
export function showErrorLine(state: { errorLine: string | null }, reason: unknown): CommandError {
  const error = errorPair(reason);
  if (error.code !== "signed_out" && error.code !== "sign_in_ended") state.errorLine = error.message;
  return error;
}
