import { test } from "node:test";
import assert from "node:assert/strict";
import { betaCounts, captureHasChanges, captureIndex, contentMarked, holdsChange, shownContent } from "../../src/screens/creator_rules";
import type { Capture, CaptureChanges, CaptureContent, CreatorReply, PublishState } from "../../src/creator_replies";

const NONE: CaptureChanges = {
  first: false,
  addonsAdded: [],
  addonsRemoved: [],
  profile: false,
  editMode: false,
  modules: false,
  cooldownsAdded: [],
  cooldownsChanged: [],
  cooldownsRemoved: [],
  addonsLatest: [],
  manual: [],
};
const setup = { class: "MAGE", spec: 64, name: "Frost" };

test("what counts as a change", () => {
  const cases: Array<[Partial<CaptureChanges>, boolean]> = [
    [{}, false],
    // Add-ons installed by hand are a fact of the capture, not a change.
    [{ manual: ["ElvUI"] }, false],
    [{ profile: true }, true],
    [{ editMode: true }, true],
    [{ modules: true }, true],
    [{ addonsAdded: ["A"] }, true],
    [{ addonsRemoved: ["A"] }, true],
    [{ addonsLatest: ["A"] }, true],
    [{ cooldownsAdded: [setup] }, true],
    [{ cooldownsChanged: [setup] }, true],
    [{ cooldownsRemoved: [setup] }, true],
  ];
  for (const [changes, want] of cases) assert.equal(holdsChange({ ...NONE, ...changes }), want, JSON.stringify(changes));
  const capture = (changes: Partial<CaptureChanges>) => ({ changes: { ...NONE, ...changes } }) as Capture;
  assert.equal(captureHasChanges(capture({ first: true })), true);
  assert.equal(captureHasChanges(capture({ manual: ["ElvUI"] })), false);
});

const row = (mark: string | null) => ({ name: "x", setup: null, mark, key: "", owner: null, addon: null, manual: false, interface: false, pasted: false, resolution: null, detail: null });
const empty: CaptureContent = { addons: [], cooldowns: [], profiles: [], editMode: [], modules: [] };

test("content is marked when any row of its five lists has a mark", () => {
  assert.equal(contentMarked(empty), false);
  assert.equal(contentMarked({ ...empty, addons: [row(null)], profiles: [row(null)] }), false);
  for (const list of ["addons", "cooldowns", "profiles", "editMode", "modules"] as const) {
    assert.equal(contentMarked({ ...empty, [list]: [row(null), row("removed")] }), true, list);
  }
});

test("the chosen capture falls back to the first", () => {
  const reply = (n: number) => ({ captures: Array.from({ length: n }, () => ({})) }) as CreatorReply;
  assert.equal(captureIndex(reply(3), 2), 2);
  assert.equal(captureIndex(reply(2), 2), 0);
  assert.equal(captureIndex(reply(0), 0), 0);
});

test("a beta release counts unless it is the stable one", () => {
  const state = (stable: number | null, beta: number | null) =>
    ({
      stable: stable === null ? null : { number: stable, publishedAt: null },
      beta: beta === null ? null : { number: beta, publishedAt: null },
    }) as PublishState;
  assert.equal(betaCounts(state(12, 12)), false);
  assert.equal(betaCounts(state(12, 13)), true);
  assert.equal(betaCounts(state(null, 1)), true);
  assert.equal(betaCounts(state(12, null)), false);
});

test("the content shown: the capture's with changes, else the saved pack's, else the capture's", () => {
  const mine = { ...empty, addons: [row("new")] };
  const saved = { ...empty, addons: [row(null)] };
  const capture = (changes: Partial<CaptureChanges>) => ({ changes: { ...NONE, ...changes }, content: mine }) as Capture;
  const publish = (content: CaptureContent | null) => ({ content }) as PublishState;
  assert.equal(shownContent(capture({ profile: true }), publish(saved)), mine);
  assert.equal(shownContent(capture({}), publish(saved)), saved);
  assert.equal(shownContent(capture({}), publish(null)), mine);
  assert.equal(shownContent(null, publish(null)), null);
});
