// The reply records the frame and the engine read, and checks of their shape. A reply
// of the wrong shape is treated as a failed call, so that no screen renders garbage.
import { FALLBACK_MESSAGE, type CommandError } from "./bridge";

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

export interface AddonRow {
  key: string;
  name: string;
  profile: boolean;
  interface: boolean;
  selected: boolean;
  new: boolean;
  status: string;
  installedVersion: string | null;
  latestVersion: string | null;
  beta: boolean;
  [member: string]: unknown;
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
  gameOpen: boolean;
  setup: boolean;
  newSetup: boolean;
  [member: string]: unknown;
}

export interface CheckForUpdatesReply {
  app: AppUpdateState;
  install: InstallView;
}

// The signed-in session words; every other word shows a sign-in screen.
export const SIGNED_IN_WORDS: readonly string[] = ["supporter", "admin"];

type Guard<T> = (value: unknown) => value is T;

function record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
const str = (v: unknown): v is string => typeof v === "string";
const bool = (v: unknown): v is boolean => typeof v === "boolean";
const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const orNull =
  <T>(g: Guard<T>) =>
  (v: unknown): v is T | null =>
    v === null || g(v);
const listOf =
  <T>(g: Guard<T>) =>
  (v: unknown): v is T[] =>
    Array.isArray(v) && v.every(g);

// An object whose listed members pass their checks (other members are allowed).
function shape<T>(members: Record<string, (v: unknown) => boolean>): Guard<T> {
  return (value: unknown): value is T =>
    record(value) && Object.entries(members).every(([name, check]) => check(value[name]));
}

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

const isAddonRow = shape<AddonRow>({
  key: str,
  name: str,
  profile: bool,
  interface: bool,
  selected: bool,
  new: bool,
  status: str,
  installedVersion: orNull(str),
  latestVersion: orNull(str),
  beta: bool,
});
const isPackView = shape<PackView>({ id: str, savedAt: orNull(num), addons: listOf(isAddonRow) });

export const isInstallView = shape<InstallView>({
  game: str,
  state: str,
  pack: orNull(isPackView),
  installedAt: orNull(num),
  progress: orNull(isInstallProgress),
  release: orNull(shape({ number: num, publishedAt: orNull(num) })),
  checkedAt: orNull(num),
  gameOpen: bool,
  setup: bool,
  newSetup: bool,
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
