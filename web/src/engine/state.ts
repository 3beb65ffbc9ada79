// The page state kept in the script's memory, shared by the engine's parts.
import type { AddonUpdatesReply, AppUpdateState, GameListReply, InstallView, SessionReply } from "../replies";
import type { CreatorReply } from "../creator_replies";
import { SIGNED_IN_WORDS } from "../replies";
import type { PageData, Tab } from "./page";

export class PageState implements PageData {
  version = "";
  session: SessionReply | null = null;
  games: GameListReply | null = null;
  update: AppUpdateState | null = null;
  updateKey: string | null = null;
  readyVersion: string | null = null;
  view: InstallView | null = null;
  stale = false;
  shownGame: string | null = null;
  tab: Tab = "install";
  settingsSection = "general";
  errorLine: string | null = null;
  infoLine: string | null = null;
  settingsWarning: string | null = null;
  checking = false;
  done = false;
  icons: Record<string, string> = {};
  sortRows = false;
  creator: CreatorReply | null = null;
  addonUpdates: AddonUpdatesReply | null = null;
  switching = false;
  folderError: string | null = null;
  // The start read the build information; until then nothing renders.
  started = false;
  rendered = false;

  get signedIn(): boolean {
    return this.session !== null && SIGNED_IN_WORDS.includes(this.session.state);
  }
}
