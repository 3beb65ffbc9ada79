// The Creator tab's reply records and checks of their shape.
import { bool, listOf, num, orNull, record, shape, str } from "./guards";

export interface SpecSetup {
  class: string;
  spec: number | null;
  name: string;
}

export interface CaptureChanges {
  first: boolean;
  addonsAdded: string[];
  addonsRemoved: string[];
  profile: boolean;
  editMode: boolean;
  modules: boolean;
  cooldownsAdded: SpecSetup[];
  cooldownsChanged: SpecSetup[];
  cooldownsRemoved: SpecSetup[];
  addonsLatest: string[];
  manual: string[];
}

export interface CaptureEntry {
  name: string;
  setup: SpecSetup | null;
  mark: string | null;
  key: string;
  owner: string | null;
  addon: string | null;
  manual: boolean;
  interface: boolean;
  pasted: boolean;
  resolution: string | null;
  detail: string | null;
}

export interface CaptureContent {
  addons: CaptureEntry[];
  cooldowns: CaptureEntry[];
  profiles: CaptureEntry[];
  editMode: CaptureEntry[];
  modules: CaptureEntry[];
}

export interface AddonRef {
  key: string;
  name: string;
}

export interface Capture {
  character: string;
  realm: string;
  capturedAt: number;
  changes: CaptureChanges;
  content: CaptureContent | null;
  unidentified: AddonRef[];
  conflicts: AddonRef[];
}

export interface Release {
  number: number;
  publishedAt: number | null;
}

export interface PublishState {
  savedAt: number | null;
  content: CaptureContent | null;
  newest: Release | null;
  next: number;
  changes: CaptureChanges | null;
  stable: Release | null;
  beta: Release | null;
  earlier: Release[];
  unreachable: boolean;
}

export interface CreatorReply {
  found: boolean;
  savedAt: number | null;
  captures: Capture[];
  unchecked: boolean;
  publish: PublishState | null;
  pending: boolean;
}

const isSpecSetup = shape<SpecSetup>({ class: str, spec: orNull(num), name: str });
const isCaptureChanges = shape<CaptureChanges>({
  first: bool,
  addonsAdded: listOf(str),
  addonsRemoved: listOf(str),
  profile: bool,
  editMode: bool,
  modules: bool,
  cooldownsAdded: listOf(isSpecSetup),
  cooldownsChanged: listOf(isSpecSetup),
  cooldownsRemoved: listOf(isSpecSetup),
  addonsLatest: listOf(str),
  manual: listOf(str),
});
const isCaptureEntry = shape<CaptureEntry>({
  name: str,
  setup: orNull(isSpecSetup),
  mark: orNull(str),
  key: str,
  owner: orNull(str),
  addon: orNull(str),
  manual: bool,
  interface: bool,
  pasted: bool,
  resolution: orNull(str),
  detail: orNull(str),
});
const entries = listOf(isCaptureEntry);
const isCaptureContent = shape<CaptureContent>({ addons: entries, cooldowns: entries, profiles: entries, editMode: entries, modules: entries });
const isAddonRef = shape<AddonRef>({ key: str, name: str });
const isRelease = shape<Release>({ number: num, publishedAt: orNull(num) });
const isCapture = shape<Capture>({
  character: str,
  realm: str,
  capturedAt: num,
  changes: isCaptureChanges,
  content: orNull(isCaptureContent),
  unidentified: listOf(isAddonRef),
  conflicts: listOf(isAddonRef),
});
const isPublishState = shape<PublishState>({
  savedAt: orNull(num),
  content: orNull(isCaptureContent),
  newest: orNull(isRelease),
  next: num,
  changes: orNull(isCaptureChanges),
  stable: orNull(isRelease),
  beta: orNull(isRelease),
  earlier: listOf(isRelease),
  unreachable: bool,
});
export const isCreatorReply = shape<CreatorReply>({
  found: bool,
  savedAt: orNull(num),
  captures: listOf(isCapture),
  unchecked: bool,
  publish: orNull(isPublishState),
  pending: bool,
});
export const isSectionsOpen = (v: unknown): v is Record<string, boolean> =>
  record(v) && Object.values(v).every((flag) => typeof flag === "boolean");
