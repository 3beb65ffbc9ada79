// The games bar in the nav row (the shown game, its pending count and the games menu),
// the game switch with its stale view, and the game offer asked after start and after
// each focus. The known games read here are also Settings' list.
import { button } from "../blocks/button";
import { openDialog, type DialogHandle } from "../blocks/dialog";
import { closeMenu, openMenu, type MenuItem } from "../blocks/menu";
import { h, uniqueId, type Child } from "../dom";
import type { Engine } from "../engine/engine";
import { icon } from "../icons";
import { isGameListReply, isGameOffer, isGamesReply, type GameOffer, type KnownGame } from "../replies";
import { pendingCount } from "./pack_counts";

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

  constructor(private readonly openSettings: (engine: Engine, section: string) => void) {}

  private reading: Promise<void> | null = null;

  // Reads the known games; a read that runs already is shared.
  readKnown(engine: Engine): Promise<void> {
    this.reading ??= (async () => {
      try {
        this.known = (await engine.call("games_state", {}, isGamesReply)).games;
      } catch {
        // The list stays as it was.
      } finally {
        this.reading = null;
      }
    })();
    return this.reading;
  }

  // The pending count of a game: the current view for the game shown, else its stored view.
  pending(engine: Engine, flavor: string): number {
    const view = engine.view !== null && engine.view.game === flavor ? engine.view : engine.storedView(flavor);
    return pendingCount(view);
  }

  private shownLabel(engine: Engine): { id: string; name: string } | null {
    const id = this.wanted ?? engine.shownGame ?? engine.games?.selected.id ?? null;
    if (id === null) return null;
    const name =
      this.known?.find((g) => g.id === id)?.name ?? engine.games?.games.find((g) => g.id === id)?.name ?? engine.games?.selected.name ?? id;
    return { id, name };
  }

  bar(engine: Engine): Child[] {
    const shown = this.shownLabel(engine);
    if (shown === null) return [];
    const signedIn = engine.signedIn;
    const count = signedIn ? this.pending(engine, shown.id) : 0;
    const busy = engine.busy;
    const b = h(
      "button",
      {
        type: "button",
        class: "game-button",
        id: "game-button",
        title: busy ? "Switch games once the install finishes." : shown.name,
        disabled: !signedIn || busy,
        "aria-haspopup": "menu",
        "aria-expanded": "false",
      },
      icon("gamepad-2"),
      h("span", { class: "game-name" }, shown.name),
      count > 0 ? pill(count) : null,
      h("span", { class: "caret", "aria-hidden": "true" }, " ▾"),
    );
    b.addEventListener("click", (event) => {
      event.stopPropagation();
      void this.openGamesMenu(engine, b);
    });
    return [b];
  }

  private async openGamesMenu(engine: Engine, owner: HTMLElement): Promise<void> {
    await this.readKnown(engine);
    engine.render();
    const fresh = document.getElementById("game-button") ?? owner;
    const shown = this.shownLabel(engine);
    const games: Array<{ id: string; name: string }> = this.known ? [...this.known] : [...(engine.games?.games ?? [])];
    if (shown !== null && !games.some((g) => g.id === shown.id)) games.unshift(shown);
    const items: MenuItem[] = games.map((g) => {
      const count = this.pending(engine, g.id);
      return {
        label: g.name,
        current: g.id === shown?.id,
        trail: [count > 0 ? pill(count) : null, g.id === shown?.id ? h("span", { class: "menu-check" }, " ✓") : null],
        action: () => this.switchTo(engine, g.id),
      };
    });
    items.push({ label: "Manage games…", separator: true, action: () => this.openSettings(engine, "games") });
    openMenu(items, fresh, null);
  }

  // Switches the shown game to `flavor`; a switch chosen while another runs only
  // changes the wish, which the running loop picks up.
  async switchTo(engine: Engine, flavor: string): Promise<void> {
    closeMenu();
    if (flavor === (this.wanted ?? engine.shownGame)) {
      engine.render();
      return;
    }
    this.wanted = flavor;
    engine.switching = true;
    this.show(engine, flavor);
    engine.render();
    if (this.looping) return;
    this.looping = true;
    try {
      while (this.wanted !== null && this.wanted !== engine.games?.selected.id) {
        const asked: string = this.wanted;
        try {
          const reply = await engine.call("game_select", { flavor: asked }, isGameListReply);
          engine.games = reply;
          if (reply.selected.id !== asked && this.wanted === asked) break;
        } catch (reason) {
          engine.showError(reason);
          break;
        }
      }
    } finally {
      this.looping = false;
      this.wanted = null;
      engine.switching = false;
    }
    const selected = engine.games?.selected.id ?? flavor;
    this.show(engine, selected);
    engine.sortRows = true;
    engine.askRescan();
    await engine.installRead(false);
    engine.render();
    const checkedAt = engine.view?.game === selected ? engine.view.checkedAt : null;
    if (this.wanted === null && (checkedAt === null || engine.clock.now() - checkedAt > SWITCH_RECHECK_MS)) {
      await engine.installRead(true);
    }
  }

  // Makes `flavor` the shown game with its stored view, stale until its answer.
  private show(engine: Engine, flavor: string): void {
    if (engine.shownGame === flavor && engine.view?.game === flavor) return;
    engine.shownGame = flavor;
    engine.view = engine.storedView(flavor);
    engine.stale = true;
    engine.done = false;
  }

  // --- the game offer ----------------------------------------------------------------

  allowOffer(): void {
    this.offerMayAsk = true;
  }

  async askOffer(engine: Engine): Promise<void> {
    if (!this.offerMayAsk) return;
    this.offerMayAsk = false;
    let offer: GameOffer | null;
    try {
      offer = await engine.call("game_offer", {}, isGameOffer);
    } catch {
      return;
    }
    if (offer === null || this.offerDialog !== null) return;
    this.openOffer(engine, offer);
  }

  private openOffer(engine: Engine, offer: GameOffer): void {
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
          const reply = await engine.call("game_select", { flavor: chosen }, isGameListReply);
          engine.games = reply;
          this.show(engine, reply.selected.id);
          await engine.installRead(true);
        } catch (reason) {
          engine.showError(reason);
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

export function pill(count: number): HTMLElement {
  return h("span", { class: "pill", "aria-label": `${count} pending` }, String(count));
}
