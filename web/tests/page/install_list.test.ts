// The add-on list: its parts and groups, the frozen order, the row buttons and menus,
// the tick and the scroll place.
import { calls, expect, ok, resolveCall, setReply, START, test, tick } from "./fixtures";
import { openWith, viewOf, type RowGiven } from "./install_fixtures";

const WAGO = { id: "wago", name: "Wago", site: "Wago", confirmed: false };
const CURSEFORGE = { id: "curseforge", name: "CurseForge", site: "CurseForge", confirmed: true };

test.describe("groups", () => {
  const cases: Array<{ name: string; rows: RowGiven[]; heads: string[] }> = [
    {
      name: "7 rows and the maker's (8) are not grouped",
      rows: ["update_available", "update_available", "up_to_date", "up_to_date", "up_to_date", "up_to_date", "couldnt_download"],
      heads: [],
    },
    {
      name: "8 rows and the maker's (9) are grouped by the tone of their status",
      rows: ["update_available", "update_available", "up_to_date", "up_to_date", "up_to_date", "up_to_date", "couldnt_download", "not_managed"],
      heads: ["Needs you · 1", "Will update · 2", "Installed · 5", "Not managed · 1"],
    },
    {
      name: "a group of removals only, and a mixed act group",
      rows: ["will_remove", "will_remove", "up_to_date", "up_to_date", "up_to_date", "up_to_date", "up_to_date", "up_to_date"],
      heads: ["Will remove · 2", "Installed · 7"],
    },
    {
      name: "installs and updates together",
      rows: ["missing", "update_available", "manual_install", "changed_locally", "up_to_date", "up_to_date", "up_to_date", "up_to_date"],
      heads: ["Needs you · 2", "Will install · 2", "Installed · 5"],
    },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      await openWith(page, viewOf("update_available", c.rows));
      await expect(page.locator(".included .row")).toHaveCount(c.rows.length + 1);
      await expect(page.locator(".list-head")).toHaveText(c.heads);
    });
  }

  test("parts for other managers and for add-ons installed outside, with their counts", async ({ page }) => {
    await openWith(
      page,
      viewOf("up_to_date", [
        "up_to_date",
        ["will_remove", { key: "removed:3" }],
        ["outside_current", { updatedBy: "Wago" }],
        ["installed_outside", { updatedBy: "CurseForge" }],
        ["outside_behind", { updatedBy: "Wago" }],
        "installed_outside",
      ]),
    );
    await expect(page.locator(".list-section")).toHaveText([
      "Managed by Brenmar UI (2)",
      "Updated by Wago (2)",
      "Updated by CurseForge (1)",
      "Installed outside Brenmar UI (1)",
    ]);
    // Counted: the maker's row and the rows neither leaving nor outside.
    await expect(page.locator(".list-count")).toHaveText("Brenmar UI manages 2 of 2");
  });
});

test("the order is frozen while a queue item runs, sorted again after it", async ({ page }) => {
  const before = viewOf("update_available", [
    ["up_to_date", { name: "Zeta" }],
    ["update_available", { name: "alpha" }],
    ["up_to_date", { name: "Émile" }],
    ["up_to_date", { name: "Mid 10" }],
    ["up_to_date", { name: "Mid 9" }],
  ]);
  const during = viewOf("update_available", [
    ["couldnt_write", { name: "Zeta" }],
    ["updating", { name: "alpha" }],
    ["up_to_date", { name: "Émile" }],
    ["up_to_date", { name: "Mid 10" }],
    ["up_to_date", { name: "Mid 9" }],
  ]);
  await openWith(page, before, { install_all: [{ defer: true }], install_progress: [ok(null)] });
  const names = page.locator(".included .row-name");
  await expect(names).toHaveText(["alpha", "Brenmar UI", "Émile", "Mid 9", "Mid 10", "Zeta"]);
  await page.getByRole("button", { name: "Update 1 AddOn" }).click();
  await setReply(page, "install_state", ok(during));
  await tick(page, 5_500);
  await expect.poll(async () => (await calls(page, "install_state")).length).toBeGreaterThan(0);
  // The chips show the new status, the places stay.
  await expect(page.locator(".row", { hasText: "Zeta" }).locator(".chip")).toHaveText("Couldn't install");
  await expect(names).toHaveText(["alpha", "Brenmar UI", "Émile", "Mid 9", "Mid 10", "Zeta"]);
  await setReply(page, "install_refresh", ok(during));
  await resolveCall(page, "install_all", ok(during));
  await expect(names).toHaveText(["alpha", "Zeta", "Brenmar UI", "Émile", "Mid 9", "Mid 10"]);
});

test.describe("row buttons and chips by status", () => {
  const cases: Array<{ row: RowGiven; button: string | null; chip: string | null; command?: [string, Record<string, unknown>] }> = [
    { row: "missing", button: "Install", chip: null, command: ["install_one", { addon: "addon1" }] },
    { row: "update_available", button: "Update", chip: null, command: ["install_one", { addon: "addon1" }] },
    { row: ["missing", { selected: false }], button: null, chip: "Will install" },
    { row: "couldnt_download", button: "Try again", chip: "Couldn't download", command: ["install_one", { addon: "addon1" }] },
    { row: "couldnt_verify", button: "Try again", chip: "Couldn't verify", command: ["install_one", { addon: "addon1" }] },
    { row: "couldnt_write", button: "Try again", chip: "Couldn't install", command: ["install_one", { addon: "addon1" }] },
    { row: "changed_locally", button: "Use Brenmar's version", chip: "Changed locally", command: ["install_use_brenmar", { addon: "addon1" }] },
    { row: "installed_separately", button: "Use Brenmar's version", chip: "Installed separately", command: ["install_use_brenmar", { addon: "addon1" }] },
    { row: ["outside_behind", { updatedBy: "Wago" }], button: "Update in Wago", chip: "Update available", command: ["addon_updates_open", { who: "wago" }] },
    { row: "manual_install", button: null, chip: "Manual download" },
    { row: "needs_app", button: null, chip: "Needs app update" },
  ];
  for (const c of cases) {
    const word = typeof c.row === "string" ? c.row : `${c.row[0]} ${JSON.stringify(c.row[1])}`;
    test(word, async ({ page }) => {
      const done = viewOf("up_to_date", ["up_to_date"]);
      await openWith(page, viewOf("update_available", [c.row], { updaters: [WAGO] }), {
        install_one: [ok(done)],
        install_use_brenmar: [ok(done)],
        addon_updates_open: [ok(null)],
        install_progress: [ok(null)],
      });
      const side = page.locator(".row", { hasText: "AddOn number 1" }).locator(".row-side");
      await expect(side.locator(".btn")).toHaveText(c.button === null ? [] : [c.button]);
      await expect(side.locator(".chip")).toHaveText(c.chip === null ? [] : [c.chip]);
      if (c.command) {
        await side.locator(".btn").click();
        await expect.poll(async () => (await calls(page, c.command![0])).map((x) => x.args)).toEqual([c.command[1]]);
      }
    });
  }

  test("Open page on manual rows only while more than one needs a download", async ({ page }) => {
    await openWith(page, viewOf("manual_addons", ["manual_install", ["manual_install", { hasPage: false }], "up_to_date"]), {
      install_open_page: [ok(null)],
    });
    await expect(page.locator(".row", { hasText: "AddOn number 1" }).locator(".row-side .btn")).toHaveText(["Open page"]);
    await expect(page.locator(".row", { hasText: "AddOn number 2" }).locator(".row-side .btn")).toHaveCount(0);
    await page.locator(".row", { hasText: "AddOn number 1" }).getByRole("button", { name: "Open page" }).click();
    expect((await calls(page, "install_open_page")).map((c) => c.args)).toEqual([{ addon: "addon1" }]);
  });
});

test.describe("row menus", () => {
  const cases: Array<{ name: string; row: RowGiven; items: string[] | null; maker?: string }> = [
    { name: "the maker's row", row: "up_to_date", maker: "up_to_date", items: ["Open folder"] },
    { name: "the maker's row before its install", row: "up_to_date", maker: "missing", items: null },
    { name: "a row leaving the setup", row: ["will_remove", { key: "removed:9" }], items: null },
    { name: "a ticked row on disk with a page", row: "up_to_date", items: ["Open folder", "View on CurseForge", "Reinstall", "Uninstall…"] },
    {
      name: "a row another manager updates",
      row: ["outside_current", { updatedBy: "CurseForge", able: ["curseforge", "wago"] }],
      items: ["Open folder", "View on CurseForge", "Manage updates with Brenmar UI…", "Let Wago manage updates", "Uninstall…"],
    },
    {
      name: "a row installed outside that managers could update",
      row: ["installed_outside", { able: ["wago"] }],
      items: ["Open folder", "View on CurseForge", "Manage with Brenmar UI", "Let Wago manage updates", "Uninstall…"],
    },
    { name: "an unticked row", row: ["not_managed", { selected: false }], items: ["Open folder", "View on CurseForge", "Uninstall…"] },
    { name: "a row not on disk without a page", row: ["missing", { onDisk: false, hasPage: false }], items: null },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      const view = viewOf("update_available", [c.row], { updaters: [WAGO, CURSEFORGE], brenmar: c.maker ?? "up_to_date" });
      await openWith(page, view);
      const name = c.maker ? "Brenmar UI" : "AddOn number 1";
      const more = page.getByRole("button", { name: `More for ${name}` });
      if (c.items === null) {
        await expect(page.locator(".included .row")).toHaveCount(2);
        await expect(more).toHaveCount(0);
        return;
      }
      await more.click();
      await expect(page.getByRole("menuitem")).toHaveText(c.items);
      await page.keyboard.press("Escape");
      // A right click on the row opens the same menu at the pointer.
      const row = page.locator(c.maker ? ".row.maker" : ".row:not(.maker)").locator(".row-main");
      await row.click({ button: "right" });
      await expect(page.getByRole("menuitem")).toHaveText(c.items);
      const box = await row.boundingBox();
      const menu = await page.locator(".menu").boundingBox();
      expect(Math.abs(menu!.x - (box!.x + box!.width / 2))).toBeLessThan(2);
    });
  }

  test("menu actions: open folder, the page, reinstall and a manager for one add-on", async ({ page }) => {
    const view = viewOf("up_to_date", [["up_to_date", { able: ["wago"] }]], { updaters: [WAGO] });
    await openWith(page, view, {
      install_open_folder: [ok(null)],
      install_open_page: [{ error: { code: "link_unavailable", message: "No page." } }],
      install_use_brenmar: [ok(view)],
      addon_set: [ok({ options: [{ id: "wago", name: "Wago", icon: null }], chosen: "brenmar", mixed: true, ask: false, handed: 1 })],
      install_progress: [ok(null)],
    });
    const choose = async (item: string) => {
      await page.getByRole("button", { name: "More for AddOn number 1" }).click();
      await page.getByRole("menuitem", { name: item }).click();
    };
    await choose("Open folder");
    await choose("View on CurseForge");
    await choose("Reinstall");
    await choose("Let Wago manage updates");
    await expect.poll(async () => (await calls(page, "addon_set")).length).toBe(1);
    expect((await calls(page, "install_open_folder")).map((c) => c.args)).toEqual([{ addon: "addon1" }]);
    expect((await calls(page, "install_open_page")).map((c) => c.args)).toEqual([{ addon: "addon1" }]);
    expect((await calls(page, "install_use_brenmar")).map((c) => c.args)).toEqual([{ addon: "addon1" }]);
    expect((await calls(page, "addon_set")).map((c) => c.args)).toEqual([{ addon: "addon1", who: "wago" }]);
    await expect(page.locator("#notices .notice.ok", { hasText: "Wago" })).toHaveText("Wago now updates AddOn number 1. Nothing was changed. Open Wago to see it.");
    // A page that cannot open says nothing on this tab.
    await expect(page.locator("#notices .notice.warn, #notices .notice.bad")).toHaveCount(0);
  });
});

test.describe("tick", () => {
  test("a click on the box or on the row chooses; the answer becomes the view", async ({ page }) => {
    const unticked = viewOf("up_to_date", [["not_managed", { selected: false }], "up_to_date"]);
    await openWith(page, viewOf("up_to_date", ["up_to_date", "up_to_date"]), {
      install_select_addon: [ok(unticked), { error: { code: "settings_failed", message: "Brenmar UI couldn't save its settings on this PC." } }],
    });
    await setReply(page, "install_refresh", ok(unticked));
    await page.getByRole("checkbox", { name: "AddOn number 1" }).click();
    await expect(page.locator(".row", { hasText: "AddOn number 1" })).toHaveClass(/dim/);
    await expect(page.locator(".row", { hasText: "AddOn number 1" }).locator(".row-line")).toHaveText("Left as it is");
    await page.locator(".row", { hasText: "AddOn number 1" }).locator(".row-line").click();
    expect((await calls(page, "install_select_addon")).map((c) => c.args)).toEqual([
      { addon: "addon1", selected: false },
      { addon: "addon1", selected: true },
    ]);
    // The failed choice leaves the view; its message shows.
    await expect(page.locator("#notices .notice.warn")).toHaveText("Brenmar UI couldn't save its settings on this PC.");
    await expect(page.getByRole("checkbox", { name: "AddOn number 1" })).not.toBeChecked();
    // The maker's row is always installed: a lock, no box.
    await expect(page.locator(".row.maker input")).toHaveCount(0);
    await expect(page.locator(".row.maker .lock")).toHaveCount(1);
  });

  test("boxes of rows that run or wait are disabled", async ({ page }) => {
    await openWith(page, viewOf("update_available", ["update_available", "up_to_date"]), {
      install_all: [{ defer: true }],
      install_progress: [ok({ key: "addon1", done: 0, total: 1, percent: 3 })],
    });
    await page.getByRole("button", { name: "Update 1 AddOn" }).click();
    await tick(page, 500);
    await expect(page.getByRole("checkbox", { name: "AddOn number 1" })).toBeDisabled();
    await expect(page.getByRole("checkbox", { name: "AddOn number 2" })).toBeEnabled();
  });
});

test("the scroll place is kept across renders of one pack and starts at the top for another", async ({ page }) => {
  const long = viewOf("up_to_date", Array.from({ length: 40 }, () => "up_to_date"));
  await openWith(page, long);
  const body = page.locator("#body");
  await body.evaluate((b) => (b.scrollTop = 600));
  await page.locator("#tabs button[data-tab=install]").click();
  await tick(page, 50);
  expect(await body.evaluate((b) => b.scrollTop)).toBe(600);
  const other = { ...long, pack: { ...(long.pack as object), id: "pack-2" } };
  await setReply(page, "install_refresh", ok(other));
  await page.locator("#tabs button[data-tab=install]").click();
  await tick(page, 50);
  await expect.poll(() => body.evaluate((b) => b.scrollTop)).toBe(0);
});

// A view that changed only in what no row shows (the time of the last check) leaves every
// row in place, so a click on a row that is on its way is never lost to a row drawn anew
// under it; a row whose own record changed is drawn anew.
test("rows stay in place across a view that changed elsewhere, and a changed row is drawn anew", async ({ page }) => {
  const first = viewOf("up_to_date", ["up_to_date", "installed_outside"], { checkedAt: null });
  await openWith(page, first);
  const rows = page.locator(".included .row:not(.maker)");
  await expect(rows).toHaveCount(2);
  await rows.evaluateAll((all) => all.forEach((r) => ((r as HTMLElement & { kept?: boolean }).kept = true)));
  const later = { ...first, checkedAt: START + 60_000 };
  const changed = structuredClone(later) as typeof later;
  (changed.pack as { addons: Array<Record<string, unknown>> }).addons[0]!["status"] = "update_available";
  await setReply(page, "install_state", ok(later), ok(changed));
  const kept = () => rows.evaluateAll((all) => all.map((r) => (r as HTMLElement & { kept?: boolean }).kept === true));
  await tick(page, 5_000);
  await expect(page.locator("#foot")).toContainText("Checked for updates");
  expect(await kept()).toEqual([true, true]);
  // A click on the row's menu button still opens its whole menu.
  await page.getByRole("button", { name: "More for AddOn number 2" }).click();
  await expect(page.getByRole("menuitem")).toHaveText(["Open folder", "View on CurseForge", "Manage with Brenmar UI", "Uninstall…"]);
  await page.keyboard.press("Escape");
  await tick(page, 5_000);
  await expect(page.getByRole("button", { name: "Update", exact: true })).toHaveCount(1);
  expect(await kept()).toEqual([false, true]);
});
