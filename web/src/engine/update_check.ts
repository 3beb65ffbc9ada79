// The check for updates (the tray's question, the install foot's re-check button and
// Settings' button): the program checks, the page reads what changed and says it on
// the information line.
import { closeMenu } from "../blocks/menu";
import { isAppUpdateState, isCheckForUpdatesReply } from "../replies";
import type { Commands } from "./page";
import type { PageState } from "./state";
import type { UpdateBanner } from "./update_banner";

export const CHECKING = "Checking for updates…";

export interface CheckDeps {
  state: PageState;
  commands: Commands;
  banner: UpdateBanner;
  installRead(): Promise<void>;
  reloadAddonUpdates(): Promise<void>;
  render(): void;
  forceRefresh(): Promise<void>;
  showError(reason: unknown): void;
}

export class UpdateCheck {
  constructor(private readonly deps: CheckDeps) {}

  async run(): Promise<void> {
    const { state, commands, banner } = this.deps;
    if (state.checking) return;
    closeMenu();
    state.infoLine = CHECKING;
    state.done = false;
    state.checking = true;
    this.deps.render();
    try {
      const reply = await commands.call("check_for_updates", {}, isCheckForUpdatesReply);
      try {
        banner.take(await commands.call("app_update_state", {}, isAppUpdateState));
      } catch {
        banner.take(reply.app);
      }
      await this.deps.installRead();
      await this.deps.reloadAddonUpdates();
      if (reply.app.ready !== null) state.infoLine = `Brenmar UI ${reply.app.ready} is ready. Restart to update.`;
      else if (reply.install.state === "update_available" || reply.install.state === "update_ready")
        state.infoLine = state.tab === "install" ? null : "Updates available.";
      else state.infoLine = "You're up to date.";
    } catch (reason) {
      state.infoLine = null;
      this.deps.showError(reason);
    } finally {
      state.checking = false;
      await this.deps.forceRefresh();
    }
  }
}
