// The Install tab's words and counts, without the DOM: status chips, the maker's row,
// the counts of a pack view and the titles made from them, the progress label, row
// lines, the write-failure texts and the take-over and handing texts. Texts that carry
// bold names come back as parts: a string, or { b: text } for a bold run.
import type { Tone } from "../icons";
import { isFailed, makerStatus, packCounts, type PackCounts, type RunTotal } from "../engine/install_run";
import type { AddonFailure, AddonRow, InstallProgress, InstallView } from "../replies";
import { count, nameList } from "../text";

export { isFailed, makerStatus, packCounts, type PackCounts };

export type Part = string | { b: string };

export const MAKER_KEY = "brenmarui";
export const MAKER_NAME = "Brenmar UI";

export const STATUS_CHIPS: Readonly<Record<string, { label: string; tone: Tone }>> = {
  not_managed: { label: "Not managed", tone: "off" },
  installed: { label: "Installed", tone: "ok" },
  unchecked: { label: "Installed", tone: "ok" },
  installed_outside: { label: "Installed", tone: "off" },
  outside_current: { label: "Up to date", tone: "ok" },
  outside_behind: { label: "Update available", tone: "act" },
  manual_install: { label: "Manual download", tone: "warn" },
  missing: { label: "Will install", tone: "act" },
  up_to_date: { label: "Up to date", tone: "ok" },
  update_available: { label: "Update available", tone: "act" },
  changed_locally: { label: "Changed locally", tone: "warn" },
  installed_separately: { label: "Installed separately", tone: "warn" },
  couldnt_download: { label: "Couldn't download", tone: "bad" },
  couldnt_verify: { label: "Couldn't verify", tone: "bad" },
  couldnt_write: { label: "Couldn't install", tone: "bad" },
  installing: { label: "Installing…", tone: "act" },
  updating: { label: "Updating…", tone: "act" },
  will_remove: { label: "Will remove", tone: "act" },
  newer: { label: "Up to date", tone: "ok" },
  needs_app: { label: "Needs app update", tone: "warn" },
};

// A word the page does not know is shown as it is, quietly.
export function chipOf(status: string): { label: string; tone: Tone } {
  return STATUS_CHIPS[status] ?? { label: status, tone: "off" };
}

export function needsAttention(status: string): boolean {
  const tone = chipOf(status).tone;
  return tone !== "ok" && tone !== "off";
}

const OUTSIDE = ["installed_outside", "outside_current", "outside_behind"];
const ALREADY = ["installed", "unchecked", "up_to_date", "changed_locally", "installed_separately"];

export const isOutside = (status: string): boolean => OUTSIDE.includes(status);

// The row that stands for the maker's own add-on; the view carries only its word.
export function makerRow(view: InstallView): AddonRow {
  const status = makerStatus(view);
  return {
    key: MAKER_KEY,
    name: MAKER_NAME,
    profile: false,
    interface: false,
    selected: true,
    new: false,
    status,
    distributionOff: false,
    installedVersion: view.brenmarVersion === null ? null : String(view.brenmarVersion),
    latestVersion: view.brenmarBuild === null ? null : String(view.brenmarBuild),
    beta: false,
    hasPage: false,
    onDisk: status !== "missing",
    failure: null,
    profileWarning: null,
    updatedBy: null,
    able: [],
  };
}

const capitalized = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function changeSummary(c: PackCounts): string {
  const parts = [
    c.updates > 0 ? count(c.updates, "update") : "",
    c.added > 0 ? count(c.added, "new AddOn") : "",
    c.removed > 0 ? `${count(c.removed, "AddOn")} to remove` : "",
    c.setup === 1 ? "new setup from Brenmar" : "",
  ].filter(Boolean);
  return capitalized(parts.join(" · "));
}

export function installSummary(view: InstallView, c: PackCounts): string {
  const rows = view.pack?.addons ?? [];
  const already = rows.filter((r) => r.selected && ALREADY.includes(r.status)).length;
  const outside = rows.filter((r) => isOutside(r.status)).length;
  const manual = rows.filter((r) => r.selected && r.status === "manual_install").length;
  return [
    c.added > 0 ? `${count(c.added, "AddOn")} to install` : "",
    c.updates > 0 ? `${count(c.updates, "AddOn")} to update` : "",
    c.removed > 0 ? `${count(c.removed, "AddOn")} to remove` : "",
    already > 0 ? `${already} already installed` : "",
    outside > 0 ? `${outside} installed outside Brenmar UI` : "",
    manual > 0 ? `${manual} ${manual === 1 ? "needs" : "need"} a manual download` : "",
  ]
    .filter(Boolean)
    .join(" · ");
}

// Display names and ids of the other add-on managers.
const MANAGER_NAMES: Readonly<Record<string, string>> = {
  curseforge: "CurseForge",
  wago: "Wago",
  wowup: "WowUp",
  wowup_cf: "WowUp-CF",
};

export function managerIdOf(name: string, view: InstallView | null): string | null {
  for (const u of [view?.updater ?? null, ...(view?.updaters ?? [])]) if (u !== null && u.name === name) return u.id;
  return Object.entries(MANAGER_NAMES).find(([, n]) => n === name)?.[0] ?? null;
}

export interface UpdatesTitle {
  title: string;
  subtitle: string;
  managers: Array<{ id: string | null; name: string }>;
}

export function updatesTitle(view: InstallView, c: PackCounts): UpdatesTitle {
  const behind = new Map<string, number>();
  for (const r of view.pack?.addons ?? []) {
    if (r.status === "outside_behind" && r.updatedBy !== null) behind.set(r.updatedBy, (behind.get(r.updatedBy) ?? 0) + 1);
  }
  if (behind.size === 0) return { title: "Updates available", subtitle: changeSummary(c), managers: [] };
  const outside = [...behind.values()].reduce((a, b) => a + b, 0);
  const parts = c.all > 0 ? [`${c.all} with Brenmar UI`] : [];
  for (const [name, n] of behind) parts.push(`${n} with ${name}`);
  return {
    title: `${count(c.all + outside, "AddOn update")} available`,
    subtitle: parts.join(" · "),
    managers: [...behind.keys()].map((name) => ({ id: managerIdOf(name, view), name })),
  };
}

// "3 of 12" while the whole pack runs; empty while there is only one step.
export function progressStep(total: RunTotal, progress: InstallProgress | null): { step: number; total: number } | null {
  if (progress === null) return null;
  const own = total.own ? 1 : 0;
  const maker = progress.key === MAKER_KEY;
  const step = maker ? 1 : own + progress.done + 1;
  const all = Math.max(total.changes, maker ? 1 : own + progress.total);
  return { step: Math.min(step, all), total: all };
}

export function progressLabel(step: { step: number; total: number } | null): string {
  return step !== null && step.total > 1 ? `${step.step} of ${step.total}` : "";
}

// The version text of a row: "1.0 → 1.1" for an update, else the one version known.
export function versionText(row: AddonRow): string {
  const from = row.installedVersion;
  const to = row.latestVersion;
  // A running row keeps the line it had before: "installing" was "missing", "updating"
  // was "update_available".
  const moving = row.status === "update_available" || row.status === "outside_behind" || row.status === "updating";
  if (moving && from !== null && to !== null && from !== to) {
    return `${from} → ${to}`;
  }
  return (row.status === "missing" || row.status === "installing" ? to : from) ?? "";
}

const joined = (parts: string[]) => parts.filter(Boolean).join(" · ");

// The line under a row's name. `others` is true when the view lists other managers.
export function rowLine(row: AddonRow, view: InstallView, others: boolean): string {
  if (row.key === MAKER_KEY) {
    const have = view.brenmarVersion;
    const build = view.brenmarBuild;
    if (row.status === "newer" && have !== null) return `Version ${have} · Kept: newer than this version`;
    if (row.status === "needs_app") return "Update Brenmar UI to install this version";
    if (row.status === "update_available" && build !== null && build !== have) return `Required · Version ${build} available`;
    if (have === null) return "Required · Brenmar's configuration";
    return `Required · Version ${have}`;
  }
  if (row.status === "will_remove") return "No longer in Brenmar's setup";
  if (row.updatedBy !== null) return joined([versionText(row), `Updates: ${row.updatedBy}`]);
  if (isOutside(row.status)) return joined([versionText(row), "Update leaves it as it is"]);
  if (!row.selected) return "Left as it is";
  if (row.status === "manual_install") {
    return row.distributionOff ? "Its author doesn't allow automatic downloads" : "Not available for automatic download";
  }
  return joined([versionText(row), row.profile ? "Brenmar UI profile" : "", others ? "Updates: Brenmar UI" : ""]) || "Included";
}

// --- failures ---------------------------------------------------------------------------

export interface FailureGroup {
  cause: string;
  code: number;
  kept: boolean;
  names: string[];
}

// The selected "couldnt_write" rows grouped by their failure, in order of first appearance.
export function writeFailureGroups(rows: readonly AddonRow[]): FailureGroup[] {
  const groups: FailureGroup[] = [];
  for (const r of rows) {
    if (!r.selected || r.status !== "couldnt_write") continue;
    const f: AddonFailure = r.failure ?? { cause: "unknown", code: 0, kept: false };
    const group = groups.find((g) => g.cause === f.cause && g.code === f.code && g.kept === f.kept);
    if (group) group.names.push(r.name);
    else groups.push({ cause: f.cause, code: f.code, kept: f.kept, names: [r.name] });
  }
  return groups;
}

// Bold names joined with ", " and " and ".
function boldNames(names: readonly string[]): Part[] {
  const parts: Part[] = [];
  names.forEach((name, i) => {
    if (i > 0) parts.push(i === names.length - 1 ? " and " : ", ");
    parts.push({ b: name });
  });
  return parts;
}

export function writeFailureText(group: FailureGroup, drive: string | null): Part[] {
  const names = boldNames(group.names);
  const one = group.names.length === 1;
  const kept = group.kept ? " Nothing was changed." : "";
  const where = drive !== null ? `drive ${drive}` : "the game's drive";
  switch (group.cause) {
    case "in_use":
      return [...names, ` couldn't be updated: another program has one of ${one ? "its" : "their"} files open.${kept} Close World of Warcraft or the program, then Try again.`];
    case "denied":
      return [
        "Your system didn't let Brenmar UI change ",
        ...(one ? [...names, "'s folder"] : ["the folders of ", ...names]),
        `.${kept} Check that you can write to it and close programs that may have it open, then Try again.`,
      ];
    case "disk_full":
      return [`There isn't enough free space on ${where} to install `, ...names, `.${kept} Free up space, then Try again.`];
    case "read_only":
      return [`${capitalized(where)} is read-only, so `, ...names, ` couldn't be installed.${kept}`];
    case "missing":
      return ["World of Warcraft's AddOns folder wasn't found in the game folder. Check the game folder in the game menu at the top."];
    case "link":
      return [
        "Brenmar UI didn't change ",
        ...names,
        `: ${one ? "its folder is a link" : "their folders are links"} to another place, which Brenmar UI never writes through.${kept}`,
      ];
    default:
      return [...names, ` couldn't be installed for an unknown reason.${kept} Try again; if it keeps happening, tell us code W-${group.code}.`];
  }
}

export function namesPart(names: readonly string[]): Part[] {
  return boldNames(names);
}

// --- manual downloads ---------------------------------------------------------------------

export function manualHero(manual: readonly AddonRow[]): { title: string; line: string } {
  if (manual.length === 1) {
    const r = manual[0]!;
    const why = r.distributionOff ? " doesn't allow automatic downloads." : " isn't available for automatic download.";
    return {
      title: "One AddOn needs a manual download",
      line: `${r.name}${why} Install it ${r.hasPage ? "from its page" : "by hand"}, then check again. Everything else is installed.`,
    };
  }
  const line =
    manual.length > 3
      ? "Download each from its page, then check again. Everything else is installed."
      : `Install ${nameList(manual.map((r) => r.name))} from their pages, then check again. Everything else is installed.`;
  return { title: `${manual.length} AddOns need a manual download`, line };
}

// --- sorting ------------------------------------------------------------------------------

const collator = new Intl.Collator("en", { sensitivity: "base", numeric: true });

// Rows whose status needs attention first, then by name (case, accent and number aware).
export function sortedRows<T extends { name: string; status: string }>(rows: readonly T[]): T[] {
  return [...rows].sort((a, b) => {
    const attention = Number(needsAttention(b.status)) - Number(needsAttention(a.status));
    return attention !== 0 ? attention : collator.compare(a.name, b.name);
  });
}

// The list keeps each row's place and status from its last sort, so rows do not jump
// while an install runs; new rows go after the known ones.
export class FrozenOrder {
  private packId: string | null = null;
  private places = new Map<string, { place: number; status: string }>();

  // `due` asks for a new sort; a new pack id always sorts.
  arrange(packId: string, rows: readonly AddonRow[], due: boolean): Array<{ row: AddonRow; frozen: string }> {
    if (due || packId !== this.packId) {
      this.packId = packId;
      this.places = new Map(sortedRows(rows).map((r, place) => [r.key, { place, status: r.status }]));
    }
    let next = this.places.size;
    const unknown = rows.filter((r) => !this.places.has(r.key));
    for (const r of sortedRows(unknown)) this.places.set(r.key, { place: next++, status: r.status });
    return rows
      .map((row) => ({ row, at: this.places.get(row.key)! }))
      .sort((a, b) => a.at.place - b.at.place)
      .map(({ row, at }) => ({ row, frozen: at.status }));
  }
}

// The list groups of a long managed part, by the tone of each row's frozen status.
export const LIST_GROUPS: ReadonlyArray<{ label: string; tones: Tone[]; icon: "triangle-alert" | "circle-arrow-down" | "circle-check" | "circle-minus"; className: Tone }> = [
  { label: "Needs you", tones: ["warn", "bad"], icon: "triangle-alert", className: "warn" },
  { label: "Will install", tones: ["act"], icon: "circle-arrow-down", className: "act" },
  { label: "Installed", tones: ["ok"], icon: "circle-check", className: "ok" },
  { label: "Not managed", tones: ["off", "info"], icon: "circle-minus", className: "off" },
];

export const GROUPING_FROM = 9;

export function groupLabel(group: (typeof LIST_GROUPS)[number], statuses: readonly string[]): string {
  if (statuses.length > 0 && statuses.every((s) => s === "update_available")) return "Will update";
  if (statuses.length > 0 && statuses.every((s) => s === "will_remove")) return "Will remove";
  return group.label;
}
