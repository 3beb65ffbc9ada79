import { test } from "node:test";
import assert from "node:assert/strict";
import type { AddonRow, InstallView } from "../../src/replies";
import {
  FrozenOrder,
  changeSummary,
  installSummary,
  manualHero,
  packCounts,
  progressLabel,
  progressStep,
  rowLine,
  sortedRows,
  updatesTitle,
  writeFailureGroups,
  writeFailureText,
  type Part,
} from "../../src/screens/install_words";
import { runTotal } from "../../src/engine/install_run";

function row(key: string, status: string, extra: Partial<AddonRow> = {}): AddonRow {
  return {
    key,
    name: key,
    profile: false,
    interface: false,
    selected: true,
    new: false,
    status,
    distributionOff: false,
    installedVersion: null,
    latestVersion: null,
    beta: false,
    hasPage: true,
    onDisk: true,
    failure: null,
    profileWarning: null,
    updatedBy: null,
    able: [],
    ...extra,
  };
}

function view(rows: AddonRow[], extra: Partial<InstallView> = {}): InstallView {
  return {
    game: "retail",
    state: "update_available",
    pack: { id: "p", savedAt: null, addons: rows },
    installedAt: null,
    progress: null,
    release: null,
    checkedAt: null,
    updater: null,
    updaters: [],
    drive: null,
    automatic: false,
    brenmar: "up_to_date",
    brenmarVersion: 7,
    brenmarBuild: 7,
    toLoad: null,
    apply: false,
    gameOpen: false,
    unchecked: false,
    setup: false,
    newSetup: false,
    recordKeptAside: false,
    ...extra,
  };
}

const plain = (parts: Part[]) => parts.map((p) => (typeof p === "string" ? p : `*${p.b}*`)).join("");

test("counts, the change summary and the install summary of a pack view", () => {
  const cases: Array<{ name: string; v: InstallView; all: number; change: string; install: string }> = [
    {
      name: "maker update, two ticked updates, an unticked one, a removal",
      v: view(
        [row("a", "update_available"), row("b", "update_available"), row("c", "update_available", { selected: false }), row("d", "will_remove")],
        { brenmar: "update_available" },
      ),
      all: 4,
      change: "3 updates · 1 AddOn to remove",
      install: "3 AddOns to update · 1 AddOn to remove",
    },
    {
      name: "first install with manual, outside and installed rows",
      v: view(
        [row("a", "missing"), row("b", "manual_install"), row("c", "manual_install"), row("d", "outside_current"), row("e", "installed"), row("f", "changed_locally")],
        { brenmar: "missing" },
      ),
      all: 2,
      change: "2 new AddOns",
      install: "2 AddOns to install · 2 already installed · 1 installed outside Brenmar UI · 2 need a manual download",
    },
    {
      name: "a new setup counts only while the maker's add-on is not itself changing",
      v: view([row("a", "up_to_date")], { newSetup: true }),
      all: 1,
      change: "New setup from Brenmar",
      install: "1 already installed",
    },
    {
      name: "a new setup with the maker's update is one change",
      v: view([row("a", "manual_install")], { newSetup: true, brenmar: "update_available" }),
      all: 1,
      change: "1 update",
      install: "1 AddOn to update · 1 needs a manual download",
    },
  ];
  for (const c of cases) {
    const counts = packCounts(c.v);
    assert.equal(counts.all, c.all, c.name);
    assert.equal(changeSummary(counts), c.change, c.name);
    assert.equal(installSummary(c.v, counts), c.install, c.name);
  }
});

test("the updates title counts the rows other managers update", () => {
  const v = view(
    [
      row("a", "update_available"),
      row("b", "outside_behind", { updatedBy: "CurseForge" }),
      row("c", "outside_behind", { updatedBy: "CurseForge" }),
      row("d", "outside_behind", { updatedBy: "Wago" }),
      row("e", "outside_current", { updatedBy: "Wago" }),
    ],
    { updaters: [{ id: "wago", name: "Wago", site: "Wago", confirmed: false }] },
  );
  const t = updatesTitle(v, packCounts(v));
  assert.equal(t.title, "4 AddOn updates available");
  assert.equal(t.subtitle, "1 with Brenmar UI · 2 with CurseForge · 1 with Wago");
  assert.deepEqual(t.managers, [
    { id: "curseforge", name: "CurseForge" },
    { id: "wago", name: "Wago" },
  ]);

  const onlyOutside = view([row("b", "outside_behind", { updatedBy: "WowUp-CF" })]);
  const o = updatesTitle(onlyOutside, packCounts(onlyOutside));
  assert.equal(o.title, "1 AddOn update available");
  assert.equal(o.subtitle, "1 with WowUp-CF");

  const none = view([row("a", "update_available")]);
  assert.deepEqual(updatesTitle(none, packCounts(none)), { title: "Updates available", subtitle: "1 update", managers: [] });
});

test("the whole-pack progress label", () => {
  const cases: Array<{ name: string; total: { changes: number; own: boolean }; key: string; done: number; of: number; want: string }> = [
    { name: "the maker's step first", total: { changes: 4, own: true }, key: "brenmarui", done: 0, of: 0, want: "1 of 4" },
    { name: "after the maker's step", total: { changes: 4, own: true }, key: "a", done: 1, of: 3, want: "3 of 4" },
    { name: "without the maker", total: { changes: 3, own: false }, key: "a", done: 0, of: 3, want: "1 of 3" },
    { name: "more to write than noted", total: { changes: 2, own: false }, key: "a", done: 3, of: 5, want: "4 of 5" },
    { name: "never past the total", total: { changes: 2, own: false }, key: "a", done: 2, of: 2, want: "2 of 2" },
    { name: "one step only", total: { changes: 1, own: false }, key: "a", done: 0, of: 1, want: "" },
    { name: "the maker alone", total: { changes: 1, own: true }, key: "brenmarui", done: 0, of: 0, want: "" },
  ];
  for (const c of cases) {
    const step = progressStep(c.total, { key: c.key, done: c.done, total: c.of, percent: null });
    assert.equal(progressLabel(step), c.want, c.name);
  }
  assert.equal(progressLabel(progressStep({ changes: 5, own: false }, null)), "");
  assert.deepEqual(runTotal(view([row("a", "update_available")], { newSetup: true })), { changes: 2, own: true });
});

test("row lines", () => {
  const v = view([]);
  const cases: Array<{ name: string; r: AddonRow; v?: Partial<InstallView>; others?: boolean; want: string }> = [
    { name: "maker newer", r: row("brenmarui", "newer"), want: "Version 7 · Kept: newer than this version" },
    { name: "maker needs the app", r: row("brenmarui", "needs_app"), want: "Update Brenmar UI to install this version" },
    { name: "maker update", r: row("brenmarui", "update_available"), v: { brenmarBuild: 8 }, want: "Required · Version 8 available" },
    { name: "maker update to the same build", r: row("brenmarui", "update_available"), want: "Required · Version 7" },
    { name: "maker not installed", r: row("brenmarui", "missing"), v: { brenmarVersion: null }, want: "Required · Brenmar's configuration" },
    { name: "leaving the setup", r: row("removed:1", "will_remove"), want: "No longer in Brenmar's setup" },
    {
      name: "another manager",
      r: row("a", "outside_behind", { updatedBy: "Wago", installedVersion: "1.0", latestVersion: "1.1" }),
      want: "1.0 → 1.1 · Updates: Wago",
    },
    { name: "outside", r: row("a", "installed_outside", { installedVersion: "2.0" }), want: "2.0 · Update leaves it as it is" },
    { name: "unticked", r: row("a", "not_managed", { selected: false, installedVersion: "2.0" }), want: "Left as it is" },
    { name: "author refuses", r: row("a", "manual_install", { distributionOff: true }), want: "Its author doesn't allow automatic downloads" },
    { name: "manual", r: row("a", "manual_install"), want: "Not available for automatic download" },
    { name: "missing shows the latest", r: row("a", "missing", { installedVersion: "1", latestVersion: "2" }), want: "2" },
    { name: "installing keeps the latest", r: row("a", "installing", { installedVersion: null, latestVersion: "2" }), want: "2" },
    { name: "updating keeps both", r: row("a", "updating", { installedVersion: "1", latestVersion: "2" }), want: "1 → 2" },
    { name: "same versions", r: row("a", "update_available", { installedVersion: "2", latestVersion: "2" }), want: "2" },
    { name: "profile with managers", r: row("a", "up_to_date", { profile: true }), others: true, want: "Brenmar UI profile · Updates: Brenmar UI" },
    { name: "nothing known", r: row("a", "up_to_date"), want: "Included" },
  ];
  for (const c of cases) assert.equal(rowLine(c.r, { ...v, ...c.v }, c.others ?? false), c.want, c.name);
});

test("write failures are grouped by cause, code and kept, and told by cause", () => {
  const denied = { cause: "denied", code: 5, kept: true };
  const rows = [
    row("A", "couldnt_write", { failure: denied }),
    row("B", "couldnt_write", { failure: { cause: "unknown", code: 32, kept: false } }),
    row("C", "couldnt_write", { failure: denied }),
    row("D", "couldnt_write"),
    row("E", "couldnt_write", { failure: denied, selected: false }),
    row("F", "couldnt_verify"),
  ];
  const groups = writeFailureGroups(rows);
  assert.deepEqual(
    groups.map((g) => [g.cause, g.code, g.kept, g.names]),
    [
      ["denied", 5, true, ["A", "C"]],
      ["unknown", 32, false, ["B"]],
      ["unknown", 0, false, ["D"]],
    ],
  );
  const text = (cause: string, names: string[], kept: boolean, drive: string | null = null, code = 0) =>
    plain(writeFailureText({ cause, code, kept, names }, drive));
  const cases: Array<[string, string]> = [
    [text("in_use", ["A", "B"], false), "*A* and *B* couldn't be updated: another program has one of their files open. Close World of Warcraft or the program, then Try again."],
    [text("in_use", ["A"], true), "*A* couldn't be updated: another program has one of its files open. Nothing was changed. Close World of Warcraft or the program, then Try again."],
    [text("denied", ["A"], true), "Your system didn't let Brenmar UI change *A*'s folder. Nothing was changed. Check that you can write to it and close programs that may have it open, then Try again."],
    [text("denied", ["A", "B", "C"], false), "Your system didn't let Brenmar UI change the folders of *A*, *B* and *C*. Check that you can write to it and close programs that may have it open, then Try again."],
    [text("disk_full", ["A"], false), "There isn't enough free space on the game's drive to install *A*. Free up space, then Try again."],
    [text("disk_full", ["A"], true, "D:"), "There isn't enough free space on drive D: to install *A*. Nothing was changed. Free up space, then Try again."],
    [text("read_only", ["A"], false), "The game's drive is read-only, so *A* couldn't be installed."],
    [text("read_only", ["A"], true, "E:"), "Drive E: is read-only, so *A* couldn't be installed. Nothing was changed."],
    [text("missing", ["A"], true), "World of Warcraft's AddOns folder wasn't found in the game folder. Check the game folder in the game menu at the top."],
    [text("link", ["A", "B"], false), "Brenmar UI didn't change *A* and *B*: their folders are links to another place, which Brenmar UI never writes through."],
    [text("link", ["A"], true), "Brenmar UI didn't change *A*: its folder is a link to another place, which Brenmar UI never writes through. Nothing was changed."],
    [text("unknown", ["A"], false, null, -13), "*A* couldn't be installed for an unknown reason. Try again; if it keeps happening, tell us code W--13."],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test("manual download heroes", () => {
  const one = (extra: Partial<AddonRow>) => manualHero([row("Ace", "manual_install", extra)]);
  assert.deepEqual(one({ distributionOff: true }), {
    title: "One AddOn needs a manual download",
    line: "Ace doesn't allow automatic downloads. Install it from its page, then check again. Everything else is installed.",
  });
  assert.equal(one({ hasPage: false }).line, "Ace isn't available for automatic download. Install it by hand, then check again. Everything else is installed.");
  const many = (n: number) => manualHero(Array.from({ length: n }, (_, i) => row(`M${i + 1}`, "manual_install")));
  assert.deepEqual(many(3), {
    title: "3 AddOns need a manual download",
    line: "Install M1, M2 and M3 from their pages, then check again. Everything else is installed.",
  });
  assert.equal(many(4).line, "Download each from its page, then check again. Everything else is installed.");
});

test("rows sort by attention, then by name without case, accents or digit runs mattering", () => {
  const rows = [row("Zed", "up_to_date"), row("éclair", "up_to_date"), row("Bar 10", "up_to_date"), row("bar 9", "up_to_date"), row("Yak", "couldnt_write"), row("Off", "not_managed"), row("Ant", "update_available")];
  assert.deepEqual(sortedRows(rows).map((r) => r.name), ["Ant", "Yak", "bar 9", "Bar 10", "éclair", "Off", "Zed"]);
});

test("the frozen order keeps places and statuses until a sort is due", () => {
  const order = new FrozenOrder();
  const first = [row("b", "update_available"), row("a", "up_to_date"), row("c", "up_to_date")];
  const keys = (x: Array<{ row: AddonRow; frozen: string }>) => x.map((e) => `${e.row.key}:${e.frozen}:${e.row.status}`);
  assert.deepEqual(keys(order.arrange("p1", first, false)), ["b:update_available:update_available", "a:up_to_date:up_to_date", "c:up_to_date:up_to_date"]);

  // While installing, "b" finishes and "c" fails: nobody moves, chips read the new status.
  const during = [row("b", "up_to_date"), row("a", "up_to_date"), row("c", "couldnt_write"), row("d", "missing")];
  assert.deepEqual(keys(order.arrange("p1", during, false)), ["b:update_available:up_to_date", "a:up_to_date:up_to_date", "c:up_to_date:couldnt_write", "d:missing:missing"]);

  // A sort that is due, or another pack, sorts by the current statuses.
  assert.deepEqual(keys(order.arrange("p1", during, true)).map((k) => k.split(":")[0]), ["c", "d", "a", "b"]);
  assert.deepEqual(keys(order.arrange("p2", first, false)).map((k) => k.split(":")[0]), ["b", "a", "c"]);
});
