// What the Creator tab decides from a reply, without the document: whether a capture
// has changes, whether content is marked, which hero applies.
import type { Capture, CaptureChanges, CaptureContent, CreatorReply, PublishState } from "../creator_replies";

export function holdsChange(c: CaptureChanges): boolean {
  return (
    c.profile ||
    c.editMode ||
    c.modules ||
    [c.addonsAdded, c.addonsRemoved, c.addonsLatest, c.cooldownsAdded, c.cooldownsChanged, c.cooldownsRemoved].some((list) => list.length > 0)
  );
}

export function captureHasChanges(capture: Capture): boolean {
  return capture.changes.first || holdsChange(capture.changes);
}

export function contentMarked(content: CaptureContent): boolean {
  return [content.addons, content.cooldowns, content.profiles, content.editMode, content.modules].some((rows) =>
    rows.some((r) => r.mark !== null),
  );
}

// The chosen capture index, back to 0 when the captures shrank below it.
export function captureIndex(reply: CreatorReply, chosen: number): number {
  return chosen >= 0 && chosen < reply.captures.length ? chosen : 0;
}

// A beta release counts when it is not the stable one.
export function betaCounts(publish: PublishState): boolean {
  return publish.beta !== null && publish.beta.number !== publish.stable?.number;
}

// Publish failures after which the release list must be looked at again, not retried.
const REVIEW_CODES = ["number_taken", "earlier_publish_completed"];
// Publish failures whose message says more than the hero.
const TOLD_CODES = [...REVIEW_CODES, "publish_in_progress", "release_too_large", "revisions_out_of_order", "publish_refused"];

export const reviewAgain = (code: string) => REVIEW_CODES.includes(code);
export const tellsMessage = (code: string) => TOLD_CODES.includes(code);

export type CreatorHero =
  | { kind: "publishing"; number: number }
  | { kind: "failed" }
  | { kind: "ready"; next: number }
  | { kind: "release"; number: number }
  | { kind: "current"; newest: number | null };

// The hero of a reachable publishing state, the first that applies.
export function creatorHero(
  publish: PublishState,
  shown: CaptureContent | null,
  publishing: number | null,
  failed: boolean,
): CreatorHero {
  if (publishing !== null) return { kind: "publishing", number: publishing };
  if (failed) return { kind: "failed" };
  if (shown !== null && (publish.newest === null || contentMarked(shown))) return { kind: "ready", next: publish.next };
  if (betaCounts(publish)) return { kind: "release", number: publish.beta!.number };
  return { kind: "current", newest: publish.newest?.number ?? null };
}

// The content shown beside a reachable publishing state.
export function shownContent(capture: Capture | null, publish: PublishState): CaptureContent | null {
  if (capture !== null && captureHasChanges(capture)) return capture.content;
  return publish.content ?? capture?.content ?? null;
}
