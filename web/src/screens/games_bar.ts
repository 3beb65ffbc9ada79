// The games bar in the nav row (the shown game, its pending count and the games menu),
// the game switch with its stale view, and the game offer asked after start and after
// each focus. The known games read here are also Settings' list.
import { button } from "../blocks/button";
import { openDialog, type DialogHandle } from "../blocks/dialog";
import { spinner } from "../blocks/status";
import { closeMenu, openMenu, type MenuItem } from "../blocks/menu";
import { h, uniqueId, type Child } from "../dom";
import type { Page } from "../engine/page";
import { icon } from "../icons";
import { isGameListReply, isGameOffer, isGamesReply, type GameOffer, type KnownGame } from "../replies";
import { pendingCount } from "./pack_counts";

// What this module uses of the page.
export type GamesPage = Pick<
  Page,
  "askRescan" | "busy" | "call" | "clock" | "done" | "firstInstall" | "games" | "installRead" | "render" | "showError" | "shownGame" | "signedIn" | "sortRows" | "stale" | "storedView" | "switching" | "view"
>;

// After a switch the service is asked when the view was checked longer ago.
const SWITCH_RECHECK_MS = 60_000;

export class Games {
  // The game a switch under way goes to.
  wanted: string | null = null;
  private looping = false;
  // The last `games_state` answer; none until read.
  known: KnownGame[] | null = null;
  private offerMayAsk = true;
  private offerDialog: DialogHandle | null = null;


  private reading: Promise<void> | null = null;

  // Reads the known games; a read that runs already is shared.
  readKnown(page: GamesPage): Promise<void> {
    this.reading ??= (async () => {
      try {
        this.known = (await page.call("games_state", {}, isGamesReply)).games;
      } catch {
        // The list stays as it was.
      } finally {
        this.reading = null;
      }
    })();
    return this.reading;
  }

  // The pending count of a game: the current view for the game shown, else its stored view.
  pending(page: GamesPage, flavor: string): number {
    const view = page.view !== null && page.view.game === flavor ? page.view : page.storedView(flavor);
    return pendingCount(view);
  }

  private shownLabel(page: GamesPage): { id: string; name: string } | null {
    const id = this.wanted ?? page.shownGame ?? page.games?.selected.id ?? null;
    if (id === null) return null;
    const name =
      this.known?.find((g) => g.id === id)?.name ?? page.games?.games.find((g) => g.id === id)?.name ?? page.games?.selected.name ?? id;
    return { id, name };
  }

  // The games button: one element, brought up to date in place at each render, so the
  // window never shows the nav row without it and it keeps its focus.
  private button: HTMLButtonElement | null = null;
  private opensSettings: (section: string) => void = () => {};

  // The bar; its menu's "Manage games…" runs `openSettings`.
  bar(page: GamesPage, openSettings: (section: string) => void): Child[] {
    const shown = this.shownLabel(page);
    if (shown === null) return [];
    this.opensSettings = openSettings;
    const signedIn = page.signedIn;
    const count = signedIn ? this.pending(page, shown.id) : 0;
    const busy = page.busy;
    let b = this.button;
    if (b === null) {
      b = h("button", { type: "button", class: "game-button", id: "game-button", "aria-haspopup": "menu", "aria-expanded": "false" });
      const own = b;
      b.addEventListener("click", (event) => {
        event.stopPropagation();
        void this.openGamesMenu(page, own, (section) => this.opensSettings(section));
      });
      this.button = b;
    }
    const title = busy ? "Switch games once the install finishes." : shown.name;
    // The open menu keeps the title off its owner.
    if (b.getAttribute("aria-expanded") !== "true" && b.title !== title) b.title = title;
    b.disabled = !signedIn || busy;
    const parts = [
      icon("gamepad-2"),
      h("span", { class: "game-name" }, shown.name),
      // While an install runs the shown game's pill says so, also once every row left
      // to do is the one being written.
      busy && signedIn ? pill(count, page.firstInstall ? "Installing…" : "Updating…") : count > 0 ? pill(count) : null,
      h("span", { class: "caret", "aria-hidden": "true" }, " ▾"),
    ].filter((p): p is HTMLElement => p !== null);
    patchChildren(b, parts);
    return [b];
  }

  private async openGamesMenu(page: GamesPage, owner: HTMLElement, openSettings: (section: string) => void): Promise<void> {
    await this.readKnown(page);
    page.render();
    const fresh = document.getElementById("game-button") ?? owner;
    const shown = this.shownLabel(page);
    const games: Array<{ id: string; name: string }> = this.known ? [...this.known] : [...(page.games?.games ?? [])];
    if (shown !== null && !games.some((g) => g.id === shown.id)) games.unshift(shown);
    const items: MenuItem[] = games.map((g) => {
      const count = this.pending(page, g.id);
      return {
        label: g.name,
        current: g.id === shown?.id,
        trail: [count > 0 ? pill(count) : null, g.id === shown?.id ? h("span", { class: "menu-check" }, " ✓") : null],
        action: () => this.switchTo(page, g.id),
      };
    });
    items.push({ label: "Manage games…", separator: true, action: () => openSettings("games") });
    openMenu(items, fresh, null);
  }

  // Switches the shown game to `flavor`; a switch chosen while another runs only
  // changes the wish, which the running loop picks up.
  async switchTo(page: GamesPage, flavor: string): Promise<void> {
    closeMenu();
    if (flavor === (this.wanted ?? page.shownGame)) {
      page.render();
      return;
    }
    this.wanted = flavor;
    page.switching = true;
    this.show(page, flavor);
    page.render();
    if (this.looping) return;
    this.looping = true;
    try {
      while (this.wanted !== null && this.wanted !== page.games?.selected.id) {
        const asked: string = this.wanted;
        try {
          const reply = await page.call("game_select", { flavor: asked }, isGameListReply);
          page.games = reply;
          if (reply.selected.id !== asked && this.wanted === asked) break;
        } catch (reason) {
          page.showError(reason);
          break;
        }
      }
    } finally {
      this.looping = false;
      this.wanted = null;
      page.switching = false;
    }
    const selected = page.games?.selected.id ?? flavor;
    this.show(page, selected);
    page.sortRows = true;
    page.askRescan();
    await page.installRead(false);
    page.render();
    const checkedAt = page.view?.game === selected ? page.view.checkedAt : null;
    if (this.wanted === null && (checkedAt === null || page.clock.now() - checkedAt > SWITCH_RECHECK_MS)) {
      await page.installRead(true);
    }
  }

  // Makes `flavor` the shown game with its stored view, stale until its answer.
  private show(page: GamesPage, flavor: string): void {
    if (page.shownGame === flavor && page.view?.game === flavor) return;
    page.shownGame = flavor;
    page.view = page.storedView(flavor);
    page.stale = true;
    page.done = false;
  }

  // --- the game offer ----------------------------------------------------------------

  allowOffer(): void {
    this.offerMayAsk = true;
  }

  async askOffer(page: GamesPage): Promise<void> {
    if (!this.offerMayAsk) return;
    this.offerMayAsk = false;
    let offer: GameOffer | null;
    try {
      offer = await page.call("game_offer", {}, isGameOffer);
    } catch {
      return;
    }
    if (offer === null || this.offerDialog !== null) return;
    this.openOffer(page, offer);
  }

  private openOffer(page: GamesPage, offer: GameOffer): void {
    let chosen = offer.offered.id;
    const name = uniqueId("offer");
    const option = (flavor: string, label: string, note: string, path: string) => {
      const input = h("input", { type: "radio", name, value: flavor });
      input.checked = flavor === chosen;
      input.addEventListener("change", () => (chosen = flavor));
      return h(
        "label",
        { class: "radio-row" },
        input,
        h("span", { class: "radio-text" }, h("span", { class: "radio-label" }, label), h("span", { class: "radio-note" }, `${note} · ${path}`)),
      );
    };
    const use = button({
      label: "Use this game",
      style: "pri",
      action: async () => {
        this.offerDialog?.close();
        try {
          const reply = await page.call("game_select", { flavor: chosen }, isGameListReply);
          page.games = reply;
          this.show(page, reply.selected.id);
          await page.installRead(true);
        } catch (reason) {
          page.showError(reason);
          this.offerMayAsk = true;
        }
      },
    });
    this.offerDialog = openDialog({
      title: "Pick your game",
      content: [
        h(
          "p",
          {},
          `You played WoW ${offer.offered.name} for the first time. Brenmar UI installs to one game at a time: pick the one to use.`,
        ),
        h(
          "div",
          { class: "radio-group", role: "radiogroup", "aria-label": "Game" },
          option(offer.offered.id, `WoW ${offer.offered.name}`, "Played for the first time", offer.offeredPath),
          option(offer.inUse.id, `WoW ${offer.inUse.name}`, "In use now", offer.inUsePath),
        ),
      ],
      buttons: [use],
      focus: use,
      onClose: () => (this.offerDialog = null),
    });
  }
}

// A count pill; `running` (the running install's word) adds a spinner.
export function pill(count: number, running: string | null = null): HTMLElement {
  if (running === null) return h("span", { class: "pill", "aria-label": `${count} pending` }, String(count));
  const label = count > 0 ? `${count} pending, ${running}` : running;
  return h("span", { class: "pill runs", "aria-label": label }, spinner(), count > 0 ? String(count) : null);
}

// Makes `parent`'s children look like `parts`, keeping each child that is drawn the same
// (a turning spinner goes on turning) and replacing the others.
function patchChildren(parent: HTMLElement, parts: HTMLElement[]): void {
  parts.forEach((part, i) => {
    const old = parent.children[i];
    if (old === undefined) parent.append(part);
    else if (!old.isEqualNode(part)) old.replaceWith(part);
  });
  while (parent.children.length > parts.length) parent.lastElementChild!.remove();
}
