// Finding the game: the scan dialog (also the "Pick your game" dialog for a folder that
// holds several games) and the folder choice with its error.
import { errorPair } from "../bridge";
import { button } from "../blocks/button";
import { openDialog, type DialogHandle } from "../blocks/dialog";
import { h, uniqueId, type Child } from "../dom";
import type { Page } from "../engine/page";
import { isFolderChoiceReply, isGameScanReply, type GameScanReply, type ScannedGame } from "../replies";

// What this module uses of the page.
export type FoldersPage = Pick<Page, "call" | "folderError" | "installRead" | "refresh" | "render" | "run" | "shownGame" | "takeView" | "view">;

export type FolderChoiceFrom = "install" | "settings" | "scan";
type FollowUp = () => Promise<unknown> | unknown;

const NOT_FOUND = "We couldn't find World of Warcraft. Scan for games or choose the folder.";

export function openScanDialog(page: FoldersPage, followUp: FollowUp): Promise<void> {
  return scanDialog(page, "Scan for games", null, followUp);
}

// The dialog over a scan's answer; `given` shows that answer without scanning.
function scanDialog(page: FoldersPage, title: string, given: GameScanReply | null, followUp: FollowUp): Promise<void> {
  return new Promise<void>((resolve) => {
    const body = h("div", { class: "scan-body" });
    let handle: DialogHandle | null = null;
    let chooseAfter = false;
    const choose = button({
      label: "Choose folder…",
      style: "sec",
      action: () => {
        chooseAfter = true;
        handle?.close();
      },
    });
    const done = button({ label: "Done", style: "pri", action: () => handle?.close() });
    handle = openDialog({
      title,
      content: [body],
      buttons: [choose, done],
      focus: done,
      onClose: () => {
        void (async () => {
          await page.installRead(false);
          await followUp();
          await page.refresh(true);
          if (chooseAfter) await chooseFolder(page, "scan", followUp);
          resolve();
        })();
      },
    });
    const show = (reply: GameScanReply | null) => {
      const found = reply !== null && reply.games.some((g) => g.folders.length > 0);
      body.replaceChildren(...(found ? reply.games.map((g) => scannedGame(page, g)) : [h("p", {}, NOT_FOUND)]));
    };
    if (given !== null) {
      show(given);
      return;
    }
    body.replaceChildren(h("p", { class: "looking" }, "Looking for World of Warcraft…"));
    page.call("game_scan", {}, isGameScanReply).then(show, () => show(null));
  });
}

function scannedGame(page: FoldersPage, game: ScannedGame): HTMLElement {
  const group = uniqueId("scan");
  const error = h("p", { class: "field-error", role: "alert", hidden: true });
  const rows: Child[] = game.folders.map((folder) => {
    const input = h("input", { type: "radio", name: group, value: folder.path });
    input.checked = folder.used;
    input.addEventListener("change", async () => {
      error.hidden = true;
      try {
        await page.run("game_use_folder", { flavor: game.id, folder: folder.path });
      } catch (reason) {
        input.checked = false;
        error.textContent = errorPair(reason).message;
        error.hidden = false;
      }
    });
    return h(
      "label",
      { class: "radio-row" },
      input,
      h("span", { class: "radio-text" }, h("span", { class: "radio-label" }, folder.label), h("span", { class: "radio-note" }, folder.path)),
    );
  });
  return h(
    "section",
    { class: "scan-game" },
    h("strong", { class: "scan-name" }, game.name),
    game.folders.length === 0 ? h("span", { class: "radio-note" }, "Not found") : h("div", { class: "radio-group", role: "radiogroup", "aria-label": game.name }, ...rows),
    error,
  );
}

// Asks the program for a folder; a folder holding several games opens "Pick your game".
export async function chooseFolder(page: FoldersPage, from: FolderChoiceFrom, followUp: FollowUp): Promise<void> {
  page.folderError = null;
  try {
    const reply = await page.call("game_choose_folder", {}, isFolderChoiceReply);
    if ("kept" in reply) {
      if (reply.kept.game === page.shownGame) page.takeView(reply.kept, true);
    } else {
      await scanDialog(page, "Pick your game", reply.several, followUp);
      return;
    }
  } catch (reason) {
    const error = errorPair(reason);
    if (error.code !== "cancelled") page.folderError = error.message;
  }
  await followUp();
  const message = page.folderError;
  if (message !== null && from !== "install" && page.view?.state !== "not_found") {
    openFolderErrorDialog(page, message, from, followUp);
  }
  page.render();
}

function openFolderErrorDialog(page: FoldersPage, message: string, from: FolderChoiceFrom, followUp: FollowUp): void {
  let handle: DialogHandle | null = null;
  const close = button({ label: "Close", style: "sec", action: () => handle?.close() });
  const again = button({
    label: "Choose folder…",
    style: "pri",
    action: async () => {
      handle?.close();
      await chooseFolder(page, from, followUp);
    },
  });
  handle = openDialog({
    title: message,
    content: [h("p", {}, "Pick your World of Warcraft folder, or the game's folder inside it.")],
    buttons: [close, again],
    focus: again,
  });
}
