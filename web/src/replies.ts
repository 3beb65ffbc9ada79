// The reply records the frame and the engine read, and checks of their shape. A reply
// of the wrong shape is treated as a failed call, so that no screen renders garbage.
import { FALLBACK_MESSAGE, type CommandError } from "./bridge";
import { bool, listOf, num, orNull, record, shape, str, type Guard } from "./guards";

export { orNull };

export interface AppInfo {
  name: string;
  version: string;
  environment: string;
  environmentLabel: string | null;
}

export interface AppUpdateState {
  ready: string | null;
  last: string | null;
  checkedAt: number | null;
  protected: string | null;
  updating: boolean;
}

export interface Account {
  login: string;
  displayName: string;
  avatar: string | null;
}

export interface SessionNotice {
  code: string;
  message: string;
}

export interface SessionReply {
  state: string;
  account: Account | null;
  channels: string[];
  signIn: { finishing: boolean } | null;
  notice: SessionNotice | null;
  freeSiteUrl: string;
  beta: boolean;
  autoUpdate: boolean;
  onClose: string | null;
}

export interface GameLabel {
  id: string;
  name: string;
}

export interface GameListReply {
  selected: GameLabel;
  games: GameLabel[];
}

export interface InstallProgress {
  done: number;
  total: number;
  key: string;
  percent: number | null;
}

export interface AddonFailure {
  cause: string;
  code: number;
  kept: boolean;
}

export interface AddonRow {
  key: string;
  name: string;
  profile: boolean;
  interface: boolean;
  selected: boolean;
  new: boolean;
  status: string;
  distributionOff: boolean;
  installedVersion: string | null;
  latestVersion: string | null;
  beta: boolean;
  hasPage: boolean;
  onDisk: boolean;
  failure: AddonFailure | null;
  profileWarning: string | null;
  updatedBy: string | null;
  able: string[];
  [member: string]: unknown;
}

export interface UpdaterInfo {
  id: string;
  name: string;
  site: string;
  confirmed: boolean;
}

export interface PackView {
  id: string;
  savedAt: number | null;
  addons: AddonRow[];
}

export interface InstallView {
  game: string;
  state: string;
  pack: PackView | null;
  installedAt: number | null;
  progress: InstallProgress | null;
  release: { number: number; publishedAt: number | null } | null;
  checkedAt: number | null;
  updater: UpdaterInfo | null;
  updaters: UpdaterInfo[];
  drive: string | null;
  automatic: boolean;
  brenmar: string;
  brenmarVersion: number | null;
  brenmarBuild: number | null;
  toLoad: string | null;
  apply: boolean;
  gameOpen: boolean;
  unchecked: boolean;
  setup: boolean;
  newSetup: boolean;
  recordKeptAside: boolean;
  [member: string]: unknown;
}

export interface CheckForUpdatesReply {
  app: AppUpdateState;
  install: InstallView;
}

// The signed-in session words; every other word shows a sign-in screen.
export const SIGNED_IN_WORDS: readonly string[] = ["supporter", "admin"];

export const isAppInfo = shape<AppInfo>({
  name: str,
  version: str,
  environment: str,
  environmentLabel: orNull(str),
});

export const isAppUpdateState = shape<AppUpdateState>({
  ready: orNull(str),
  last: orNull(str),
  checkedAt: orNull(num),
  protected: orNull(str),
  updating: bool,
});

const isAccount = shape<Account>({ login: str, displayName: str, avatar: orNull(str) });
const isSessionNotice = shape<SessionNotice>({ code: str, message: str });

export const isSessionReply = shape<SessionReply>({
  state: str,
  account: orNull(isAccount),
  channels: listOf(str),
  signIn: orNull(shape({ finishing: bool })),
  notice: orNull(isSessionNotice),
  freeSiteUrl: str,
  beta: bool,
  autoUpdate: bool,
  onClose: orNull(str),
});

const isGameLabel = shape<GameLabel>({ id: str, name: str });
export const isGameListReply = shape<GameListReply>({ selected: isGameLabel, games: listOf(isGameLabel) });

export const isInstallProgress = shape<InstallProgress>({ done: num, total: num, key: str, percent: orNull(num) });

const isAddonFailure = shape<AddonFailure>({ cause: str, code: num, kept: bool });
const isAddonRow = shape<AddonRow>({
  key: str,
  name: str,
  profile: bool,
  interface: bool,
  selected: bool,
  new: bool,
  status: str,
  distributionOff: bool,
  installedVersion: orNull(str),
  latestVersion: orNull(str),
  beta: bool,
  hasPage: bool,
  onDisk: bool,
  failure: orNull(isAddonFailure),
  profileWarning: orNull(str),
  updatedBy: orNull(str),
  able: listOf(str),
});
const isUpdaterInfo = shape<UpdaterInfo>({ id: str, name: str, site: str, confirmed: bool });
const isPackView = shape<PackView>({ id: str, savedAt: orNull(num), addons: listOf(isAddonRow) });

export const isInstallView = shape<InstallView>({
  game: str,
  state: str,
  pack: orNull(isPackView),
  installedAt: orNull(num),
  progress: orNull(isInstallProgress),
  release: orNull(shape({ number: num, publishedAt: orNull(num) })),
  checkedAt: orNull(num),
  updater: orNull(isUpdaterInfo),
  updaters: listOf(isUpdaterInfo),
  drive: orNull(str),
  automatic: bool,
  brenmar: str,
  brenmarVersion: orNull(num),
  brenmarBuild: orNull(num),
  toLoad: orNull(str),
  apply: bool,
  gameOpen: bool,
  unchecked: bool,
  setup: bool,
  newSetup: bool,
  recordKeptAside: bool,
});

export const isCheckForUpdatesReply = shape<CheckForUpdatesReply>({ app: isAppUpdateState, install: isInstallView });

export const isNullableText = orNull(str);
export const isRecord = record;
export const isText = str;
export const isBoolean = bool;

// A reply of the wrong shape, or none in time.
export const BAD_REPLY: CommandError = { code: "internal", message: FALLBACK_MESSAGE };

// The reply when it has the expected shape; else the call counts as failed.
export function expectReply<T>(value: unknown, guard: Guard<T>): T {
  if (!guard(value)) throw BAD_REPLY;
  return value;
}

// --- games, add-on updaters and session actions -------------------------------------

export interface KnownGame {
  id: string;
  name: string;
  path: string;
  backups: string | null;
  inUse: boolean;
  new: boolean;
}

export interface GamesReply {
  games: KnownGame[];
}

export interface GameOffer {
  offered: GameLabel;
  offeredPath: string;
  inUse: GameLabel;
  inUsePath: string;
}

export interface ScannedFolder {
  label: string;
  path: string;
  used: boolean;
}

export interface ScannedGame {
  id: string;
  name: string;
  folders: ScannedFolder[];
}

export interface GameScanReply {
  games: ScannedGame[];
}

export type FolderChoiceReply = { kept: InstallView } | { several: GameScanReply };

export interface UpdaterOption {
  id: string;
  name: string;
  icon: string | null;
}

export interface AddonUpdatesReply {
  options: UpdaterOption[];
  chosen: string;
  mixed: boolean;
  ask: boolean;
  handed: number;
}

export interface TakeoverPlan {
  count: number;
  current: number;
  replaced: number;
  by: string[];
  name: string | null;
}

export interface TakeOverFailure {
  name: string;
  status: string;
  failure: { cause: string; code: number; kept: boolean } | null;
}

export interface TakeOverReply {
  done: number;
  failed: TakeOverFailure[];
  install: InstallView;
}

export interface SignOutReply {
  warning: SessionNotice | null;
}


const isKnownGame = shape<KnownGame>({ id: str, name: str, path: str, backups: orNull(str), inUse: bool, new: bool });
export const isGamesReply = shape<GamesReply>({ games: listOf(isKnownGame) });
export const isGameOffer = orNull(
  shape<GameOffer>({ offered: isGameLabel, offeredPath: str, inUse: isGameLabel, inUsePath: str }),
);
const isScannedGame = shape<ScannedGame>({
  id: str,
  name: str,
  folders: listOf(shape<ScannedFolder>({ label: str, path: str, used: bool })),
});
export const isGameScanReply = shape<GameScanReply>({ games: listOf(isScannedGame) });
export function isFolderChoiceReply(v: unknown): v is FolderChoiceReply {
  if (!record(v)) return false;
  if ("kept" in v) return isInstallView(v["kept"]);
  return isGameScanReply(v["several"]);
}

export const isAddonUpdatesReply = shape<AddonUpdatesReply>({
  options: listOf(shape<UpdaterOption>({ id: str, name: str, icon: orNull(str) })),
  chosen: str,
  mixed: bool,
  ask: bool,
  handed: num,
});
export const isTakeoverPlan = shape<TakeoverPlan>({ count: num, current: num, replaced: num, by: listOf(str), name: orNull(str) });
const isFailure = shape({ cause: str, code: num, kept: bool });
export const isTakeOverReply = shape<TakeOverReply>({
  done: num,
  failed: listOf(shape<TakeOverFailure>({ name: str, status: str, failure: orNull(isFailure) })),
  install: isInstallView,
});
export const isSignOutReply = shape<SignOutReply>({ warning: orNull(isSessionNotice) });
