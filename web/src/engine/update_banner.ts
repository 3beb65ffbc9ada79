// The self-update banner, first in the notice stack while an app update is ready or
// the program sits in a folder it cannot update: its key follows the update state,
// and closing it hides it until the key changes.
import { button } from "../blocks/button";
import { infoBar } from "../blocks/status";
import type { AppUpdateState } from "../replies";
import type { Commands } from "./page";
import type { PageState } from "./state";

export class UpdateBanner {
  private closedFor: string | null = null;

  constructor(
    private readonly state: PageState,
    private readonly commands: Commands,
    private readonly showError: (reason: unknown) => void,
  ) {}

  // Takes a new update state: the key is the ready version, else "protected " and the
  // protected version; a new key shows the banner again and keeps the ready version.
  take(update: AppUpdateState): void {
    const state = this.state;
    state.update = update;
    const key = update.ready ?? (update.protected !== null ? `protected ${update.protected}` : null);
    if (key !== state.updateKey) {
      state.updateKey = key;
      this.closedFor = null;
      if (update.ready !== null) state.readyVersion = update.ready;
    }
  }

  close(): void {
    this.closedFor = this.state.updateKey;
  }

  // The banner's bar, or null when it does not show.
  bar(): HTMLElement | null {
    const key = this.state.updateKey;
    if (key === null || this.closedFor === key) return null;
    const ready = this.state.update?.ready ?? null;
    if (ready !== null) {
      return infoBar({
        tone: "act",
        parts: [`Brenmar UI ${ready} is ready`],
        button: button({
          label: "Restart to update",
          style: "pri",
          small: true,
          action: () => this.runShowingError("app_update_restart", {}),
        }),
      });
    }
    // There is no installer here: the program updates itself wherever it can write,
    // and the link is the new version's own file.
    return infoBar({
      tone: "warn",
      parts: ["Brenmar UI is in a folder it can't write to, so it can't update itself. Move it to a folder you can write to: your AddOns and setup stay."],
      button: button({
        label: "Download the new version",
        style: "sec",
        small: true,
        icon: "external-link",
        action: () => this.runShowingError("open_link", { target: "installer" }),
      }),
    });
  }

  private async runShowingError(name: string, args: Record<string, unknown>): Promise<void> {
    try {
      await this.commands.run(name, args);
    } catch (reason) {
      this.showError(reason);
    }
  }
}
