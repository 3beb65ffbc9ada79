// What the frame and the screens are handed: the page's state and the actions of the
// engine's parts, as small interfaces. Each screen module picks the members it uses
// (see `Pick<Page, ...>` at the top of each), so it can be read without the engine.
import type { Args, CommandError } from "../bridge";
import type { Clock } from "../clock";
import type { Child } from "../dom";
import type { IconName } from "../icons";
import type { AddonUpdatesReply, AppUpdateState, GameListReply, InstallProgress, InstallView, SessionReply } from "../replies";
import type { CreatorReply } from "../creator_replies";
import type { PageStorage } from "../storage";
import type { ExtraNotice } from "./notice_stack";

export type Tab = "install" | "creator" | "settings";

// The page state kept in the script's memory. Screens read it and set the few parts
// that are theirs (the Settings warning, the folder error, the held replies).
export interface PageData {
  version: string;
  session: SessionReply | null;
  games: GameListReply | null;
  update: AppUpdateState | null;
  // The ready version kept for the update-needed screen.
  readyVersion: string | null;
  view: InstallView | null;
  // The view belongs to a game just switched to and waits for its first answer.
  stale: boolean;
  shownGame: string | null;
  tab: Tab;
  settingsSection: string;
  settingsWarning: string | null;
  checking: boolean;
  // The "Done." message shows.
  done: boolean;
  icons: Record<string, string>;
  // The add-on rows are sorted again at the next render.
  sortRows: boolean;
  creator: CreatorReply | null;
  addonUpdates: AddonUpdatesReply | null;
  switching: boolean;
  // Why the last folder choice failed (the not_found screen shows it).
  folderError: string | null;
  readonly signedIn: boolean;
}

export interface Commands {
  // Calls a command; the reply must pass `guard` or the call counts as failed.
  call<T>(name: string, args: Args, guard: (v: unknown) => v is T): Promise<T>;
  // Calls a command whose reply the caller does not read.
  run(name: string, args?: Args): Promise<unknown>;
}

export interface Rendering {
  render(): void;
  // A refresh of every poll; a forced one always renders.
  refresh(forced: boolean): Promise<void>;
}

export interface Failures {
  // The general error line, except for the two codes the sign-in screen tells.
  showError(reason: unknown): CommandError;
  // Posts a notice of an action (posting the same text again makes it new).
  post(notice: ExtraNotice): void;
}

export interface QueueItem {
  key: string; // "*" for the whole pack, else the add-on key
  command: string;
  args: Args;
}

export interface PackTotal {
  changes: number;
  own: boolean; // the maker's own add-on is part of it
  newSetup: boolean;
}

export interface Refusal {
  error: CommandError;
  packId: string | null;
}

export interface QueueState {
  readonly running: QueueItem | null;
  readonly queue: readonly QueueItem[];
  readonly progress: InstallProgress | null;
  // What the running whole-pack command changes, for the progress label.
  readonly packTotal: PackTotal | null;
  readonly lastRefusal: Refusal | null;
  // The running batch began on a first install ("Installing…" rather than "Updating…").
  readonly firstInstall: boolean;
  readonly busy: boolean;
  // The place of the running item in its batch, from 1.
  readonly batchPosition: number;
}

export interface QueueActions {
  // Adds an item unless its key runs or waits already.
  enqueue(item: QueueItem): boolean;
  // Takes a waiting item out; one that runs goes on.
  cancel(key: string): void;
}

export interface Reads {
  installRead(forced: boolean, quiet?: boolean): Promise<void>;
  // An install view for the game shown becomes the view (from a read or a command).
  takeView(view: InstallView, sort: boolean): void;
  // The stored view of a game, when it is one.
  storedView(flavor: string): InstallView | null;
  askRescan(): void;
  reloadAddonUpdates(): Promise<void>;
  // A forced install read that takes long shows the checking state.
  readonly slowRead: boolean;
}

export interface Navigation {
  chooseTab(tab: Tab): void;
  // The Install screen, for screens that show it in their place.
  installScreen(): Screen;
}

export interface Checks {
  checkForUpdates(): Promise<void>;
}

export interface Services {
  readonly clock: Clock;
  readonly storage: PageStorage;
}

export interface Page extends PageData, Commands, Rendering, Failures, QueueState, QueueActions, Reads, Navigation, Checks, Services {}

export interface FootPart {
  text: string;
  icon?: IconName | "spinner";
  button?: HTMLButtonElement; // a small button after the text
}

export interface Screen {
  nodes: Child[];
  center?: boolean;
  foot?: FootPart[];
  // The screen's foot shows the checking state itself (the engine adds nothing).
  ownsFoot?: boolean;
}
