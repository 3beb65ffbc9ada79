// The pending questions the program leaves for the page ("close" from the close
// button, "quit_busy" from a refused quit, "check" from the tray) and the two dialogs
// they open. The window's own close button asks here too.
import { button } from "../blocks/button";
import { openDialog, type DialogHandle } from "../blocks/dialog";
import { h } from "../dom";
import { isText } from "../replies";
import type { Commands } from "./page";

export class Questions {
  private dialog: DialogHandle | null = null;

  constructor(
    private readonly commands: Commands,
    private readonly showError: (reason: unknown) => void,
    private readonly checkForUpdates: () => Promise<void>,
  ) {}

  // Acts on the word `window_asks` took out; null asks nothing.
  take(ask: string | null): void {
    if (ask === "close") this.openCloseDialog();
    else if (ask === "quit_busy") this.openBusyDialog();
    else if (ask === "check") void this.checkForUpdates();
  }

  private replaceDialog(open: () => DialogHandle): void {
    this.dialog?.close();
    this.dialog = open();
  }

  openCloseDialog(): void {
    const remember = h("input", { type: "checkbox", id: "remember-close" });
    remember.checked = true;
    const choose = (choice: "keep" | "quit") => async () => {
      const keep = remember.checked;
      this.dialog?.close();
      try {
        const outcome = await this.commands.call("window_close_choose", { choice, remember: keep }, isText);
        if (outcome === "busy") this.openBusyDialog();
      } catch (reason) {
        this.showError(reason);
      }
    };
    const quit = button({ label: "Quit", style: "sec", action: choose("quit") });
    const keep = button({ label: "Keep running", style: "pri", action: choose("keep") });
    this.replaceDialog(() =>
      openDialog({
        title: "Close Brenmar UI?",
        content: [
          h(
            "p",
            {},
            "Brenmar UI can keep running in the notification area, next to the clock, so updates still install. You can open or quit it from there. You can change this later in Settings.",
          ),
          h("label", { class: "tick" }, remember, h("span", {}, "Remember my choice")),
        ],
        buttons: [quit, keep],
        focus: keep,
        onClose: () => (this.dialog = null),
      }),
    );
  }

  openBusyDialog(): void {
    const cancel = button({ label: "Cancel", style: "sec", action: () => this.dialog?.close() });
    const quit = button({
      label: "Quit after this finishes",
      style: "pri",
      action: async () => {
        this.dialog?.close();
        try {
          await this.commands.run("quit_when_done");
        } catch (reason) {
          this.showError(reason);
        }
      },
    });
    this.replaceDialog(() =>
      openDialog({
        title: "An install is running",
        content: [h("p", {}, "Brenmar UI can quit once it finishes, so no AddOn is left half installed.")],
        buttons: [cancel, quit],
        focus: quit,
        alert: true,
        onClose: () => (this.dialog = null),
      }),
    );
  }
}
