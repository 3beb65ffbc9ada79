// The Install tab's own dialogs: uninstall, and finish setting up in game. The scan and
// folder dialogs are game_folders'; the take-over dialog is addon_updaters'.
import { button } from "../blocks/button";
import { dialogIsOpen, openDialog, type DialogHandle } from "../blocks/dialog";
import { h } from "../dom";
import type { Page } from "../engine/page";
import type { AddonRow } from "../replies";
import { FINISH_IN_GAME_HIDDEN } from "../storage";

// What these dialogs use of the page.
export type UninstallPage = Pick<Page, "enqueue">;
export type FinishInGamePage = Pick<Page, "games" | "storage" | "view">;

export function openUninstallDialog(page: UninstallPage, row: AddonRow): DialogHandle {
  const cancel = button({ label: "Cancel", style: "sec", action: () => dialog.close() });
  const remove = button({
    label: "Uninstall",
    style: "danger",
    action: () => {
      dialog.close();
      page.enqueue({ key: row.key, command: "install_uninstall", args: { addon: row.key } });
    },
  });
  const dialog = openDialog({
    title: `Uninstall ${row.name}?`,
    content: [
      h(
        "p",
        {},
        "Its folders are moved to a backup in your game folder. Its settings stay. Brenmar UI leaves it alone from now on; tick it again to install it.",
      ),
    ],
    buttons: [cancel, remove],
    focus: cancel,
    alert: true,
  });
  return dialog;
}

function gameLabel(page: FinishInGamePage, flavor: string): string {
  return page.games?.games.find((g) => g.id === flavor)?.name ?? page.games?.selected.name ?? flavor;
}

// Opened by the queue when an answer has just written a new setup into the game.
export function openFinishInGame(page: FinishInGamePage): void {
  const view = page.view;
  if (view === null || page.storage.read(FINISH_IN_GAME_HIDDEN) === "1" || dialogIsOpen()) return;
  const game = gameLabel(page, view.game);
  const text = !view.gameOpen
    ? `Start WoW ${game}, then type /bren to finish setting up.`
    : view.toLoad === "restart"
      ? `Restart WoW ${game}, then type /bren to finish setting up.`
      : "Type /reload in game, then /bren to finish setting up.";
  const hide = h("input", { type: "checkbox" });
  hide.checked = true;
  const done = button({ label: "OK", style: "pri", action: () => dialog.close() });
  const dialog = openDialog({
    title: "Finish setting up in game",
    content: [h("p", {}, text), h("label", { class: "tick" }, hide, h("span", {}, "Don't show this again"))],
    buttons: [done],
    focus: done,
    onClose: () => {
      if (hide.checked) page.storage.write(FINISH_IN_GAME_HIDDEN, "1");
    },
  });
}
