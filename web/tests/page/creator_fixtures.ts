// Creator replies: one capture with add-ons, profiles, layouts and cooldowns, and the
// publishing states around it.
import { START } from "./fixtures";

export const NO_CHANGES = {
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

export function entry(name: string, overrides: Record<string, unknown> = {}) {
  return { name, setup: null, mark: null, key: "", owner: null, addon: null, manual: false, interface: false, pasted: false, resolution: null, detail: null, ...overrides };
}

// Rows marked against the newest release, or the same rows unchanged.
export function content(marked: boolean) {
  const mark = (word: string) => (marked ? word : null);
  return {
    addons: [
      entry("Details! Damage Meter", { key: "g-details", mark: mark("updated") }),
      entry("ElvUI", { key: "g-elvui", interface: true }),
      entry("OldBars", { key: "g-oldbars", manual: true }),
      ...(marked ? [entry("Bartender4", { mark: "removed" })] : []),
    ],
    cooldowns: [entry("", { setup: { class: "MAGE", spec: 64, name: "Frost raid" }, mark: mark("new") })],
    profiles: [
      entry("Brenmar", { key: "p-1", owner: "Details! Damage Meter", addon: "g-details" }),
      entry("Pasted one", { key: "p-2", owner: "ElvUI", addon: "g-elvui", pasted: true, mark: mark("new") }),
      entry("Orphan", { key: "p-3", owner: "Plater" }),
    ],
    editMode: [entry("Brenmar 1440p", { resolution: "1440p" })],
    modules: [entry("Modules", { detail: "Off: Bags, Chat" })],
  };
}

export function capture(overrides: Record<string, unknown> = {}) {
  return {
    character: "Ayla",
    realm: "Argent Dawn",
    capturedAt: START - 3_600_000,
    changes: { ...NO_CHANGES, profile: true },
    content: content(true),
    unidentified: [{ key: "OldBars", name: "OldBars" }],
    conflicts: [{ key: "WeakAuras", name: "WeakAuras" }],
    ...overrides,
  };
}

export function publishState(overrides: Record<string, unknown> = {}) {
  return {
    savedAt: START - 7_200_000,
    content: content(false),
    newest: { number: 12, publishedAt: START - 86_400_000 },
    next: 13,
    changes: NO_CHANGES,
    stable: { number: 12, publishedAt: START - 86_400_000 },
    beta: { number: 12, publishedAt: START - 86_400_000 },
    earlier: [
      { number: 11, publishedAt: START - 5 * 86_400_000 },
      { number: 10, publishedAt: null },
    ],
    unreachable: false,
    ...overrides,
  };
}

export function creatorReply(overrides: Record<string, unknown> = {}) {
  return { found: true, savedAt: START - 7_200_000, captures: [capture()], unchecked: false, publish: publishState(), pending: false, ...overrides };
}
