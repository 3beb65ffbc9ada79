// Settings › Games: the known games with their folders and backups, scanning, adding a
// folder, using, opening and removing an installation.
import { errorPair } from "../bridge";
import { button } from "../blocks/button";
import { openDialog, type DialogHandle } from "../blocks/dialog";
import { rowMenu, type MenuItem } from "../blocks/menu";
import { chip } from "../blocks/status";
import { h, type Child } from "../dom";
import type { Page } from "../engine/page";
import { icon } from "../icons";
import { isGamesReply, type KnownGame } from "../replies";
import { chooseFolder, openScanDialog, type FoldersPage } from "./game_folders";
import type { Games, GamesPage } from "./games_bar";

// What this module uses of the page.
export type GamesSectionPage = Pick<Page, "call" | "render" | "run" | "settingsWarning"> & GamesPage & FoldersPage;

// Reads the known games, then marks them seen (so "New" shows until the section is
// opened once).
export async function readGamesSeen(page: GamesSectionPage, games: Games): Promise<void> {
  await games.readKnown(page);
  page.render();
  try {
    await page.call("games_seen", {}, isGamesReply);
  } catch {
    // Shown as new again next time.
  }
}

export function gamesSection(page: GamesSectionPage, games: Games): Child[] {
  const reread = async () => {
    await games.readKnown(page);
    page.render();
  };
  const head = h(
    "header",
    { class: "pane-head" },
    h("h1", { class: "pane-title" }, "Games"),
    h(
      "div",
      { class: "pane-buttons" },
      button({ label: "Scan for games", style: "sec", small: true, icon: "folder-search", action: () => openScanDialog(page, reread) }),
      button({ label: "Add a folder…", style: "sec", small: true, icon: "plus", action: () => chooseFolder(page, "settings", reread) }),
    ),
  );
  let list: Child[];
  if (games.known === null) list = [h("p", { class: "set-sub" }, "Looking for World of Warcraft…")];
  else if (games.known.length === 0) {
    list = [
      h(
        "div",
        { class: "empty" },
        h("span", { class: "set-title" }, "No World of Warcraft installation found"),
        h("span", { class: "set-sub" }, "Scan for games, or add the game's folder."),
      ),
    ];
  } else list = games.known.map((g) => gameBlock(page, games, g, reread));
  return [
    head,
    h("section", { class: "card" }, h("div", { class: "card-body games-list" }, ...list)),
    h(
      "p",
      { class: "note" },
      "Remove from Brenmar UI forgets an installation here. It never deletes or changes the game. A new installation found later shows as New; the one in use never changes by itself.",
    ),
  ];
}

function gameBlock(page: GamesSectionPage, games: Games, game: KnownGame, reread: () => Promise<void>): HTMLElement {
  const show = async (act: "folder" | "backups") => {
    try {
      await page.run("game_show", { flavor: game.id, act });
    } catch (reason) {
      page.settingsWarning = errorPair(reason).message;
    }
  };
  const items = (): MenuItem[] => [
    { label: "Change folder…", action: () => chooseFolder(page, "settings", reread) },
    ...(game.backups !== null ? [{ label: "Open backups folder", action: () => show("backups") }] : []),
    { label: "Remove from Brenmar UI", danger: true, separator: true, action: () => openRemoveDialog(page, games, game) },
  ];
  const block = h(
    "div",
    { class: "game-block" },
    h("span", { class: "game-icon" }, icon("gamepad-2")),
    h(
      "div",
      { class: "game-text" },
      h("span", { class: "set-title" }, game.name, " ", game.inUse ? chip("In use", "ok", "check") : game.new ? h("span", { class: "tag new" }, "New") : null),
      h("span", { class: "set-sub path" }, game.path),
      h("span", { class: "set-sub" }, game.backups !== null ? `Backups: ${game.backups}` : "No backups yet"),
    ),
    h(
      "div",
      { class: "game-buttons" },
      game.inUse
        ? null
        : button({
            label: "Use this installation",
            style: "sec",
            small: true,
            key: `use ${game.id}`,
            action: async () => {
              await games.switchTo(page, game.id);
              await reread();
            },
          }),
      button({ label: "Open folder", style: "sec", small: true, icon: "folder-open", key: `open ${game.id}`, action: () => show("folder") }),
    ),
  );
  block.append(rowMenu(game.name, items, block));
  return block;
}

function openRemoveDialog(page: GamesSectionPage, games: Games, game: KnownGame): void {
  let handle: DialogHandle | null = null;
  const cancel = button({ label: "Cancel", style: "sec", action: () => handle?.close() });
  const remove = button({
    label: "Remove",
    style: "danger",
    action: async () => {
      handle?.close();
      try {
        games.known = (await page.call("game_remove", { flavor: game.id }, isGamesReply)).games;
      } catch (reason) {
        page.settingsWarning = errorPair(reason).message;
      }
    },
  });
  handle = openDialog({
    title: `Remove ${game.name} from Brenmar UI?`,
    content: [
      h(
        "p",
        {},
        "Brenmar UI forgets this installation. The game, its AddOns and its backups stay as they are. Scan for games or Add a folder… brings it back.",
      ),
    ],
    buttons: [cancel, remove],
    focus: cancel,
    alert: true,
  });
}
