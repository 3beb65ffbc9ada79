// The Install tab's dialogs: uninstall, take-over, scan for games, pick your game, the
// folder choice and its errors, and finish setting up in game.
import { calls, expect, ok, openPage, resolveCall, setReply, signedInScript, test, tick } from "./fixtures";
import { openWith, viewOf } from "./install_fixtures";

test("uninstall asks first, then queues the removal and shows it running", async ({ page }) => {
  await openWith(page, viewOf("up_to_date", ["up_to_date", "up_to_date"]), { install_uninstall: [{ defer: true }], install_progress: [ok(null)] });
  await page.getByRole("button", { name: "More for AddOn number 2" }).click();
  await page.getByRole("menuitem", { name: "Uninstall…" }).click();
  const dialog = page.getByRole("alertdialog", { name: "Uninstall AddOn number 2?" });
  await expect(dialog).toContainText("Its folders are moved to a backup in your game folder.");
  await expect(dialog.getByRole("button", { name: "Cancel" })).toBeFocused();
  await dialog.getByRole("button", { name: "Uninstall" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator(".row", { hasText: "AddOn number 2" }).locator(".chip")).toHaveText("Uninstalling…");
  expect((await calls(page, "install_uninstall")).map((c) => c.args)).toEqual([{ addon: "addon2" }]);
  const after = viewOf("up_to_date", ["up_to_date", ["not_managed", { selected: false, onDisk: false }]]);
  await setReply(page, "install_refresh", ok(after));
  await resolveCall(page, "install_uninstall", ok(after));
  await expect(page.locator(".row", { hasText: "AddOn number 2" }).locator(".chip")).toHaveText("Not managed");
});

test.describe("take-over", () => {
  const handed = () =>
    viewOf("outside_updates", [
      ["outside_behind", { name: "Details!", updatedBy: "CurseForge" }],
      ["outside_current", { updatedBy: "CurseForge" }],
    ]);
  const cases = [
    {
      name: "one add-on",
      row: "Details!",
      plan: { count: 1, current: 0, replaced: 1, by: ["CurseForge"], name: "Details!" },
      title: "Let Brenmar UI update Details!?",
      texts: ["It will be replaced with Brenmar UI's version, after a backup.", "CurseForge will still list it: ignore its updates for it, or both apps will update it."],
      reply: { done: 1, failed: [] },
      notice: ["ok", "Brenmar UI now updates Details!."],
    },
    {
      name: "several add-ons with a failure",
      row: "AddOn number 2",
      plan: { count: 3, current: 1, replaced: 2, by: ["CurseForge", "Wago"], name: null },
      title: "Let Brenmar UI update 3 AddOns?",
      texts: [
        "1 is already the right version and is kept as is. 2 will be replaced with Brenmar UI's version, after a backup.",
        "CurseForge and Wago will still list them: ignore their updates for these, or both apps will update them.",
      ],
      reply: { done: 2, failed: [{ name: "Details!", status: "couldnt_write", failure: { cause: "denied", code: 5, kept: true } }] },
      notice: ["warn", "Brenmar UI now updates 2 AddOns. Details! (the system didn't allow the change) couldn't be taken over. Try again from its row."],
    },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      await openWith(page, handed(), {
        addon_takeover_plan: [ok(c.plan)],
        addon_take_over: [{ defer: true }],
      });
      await page.getByRole("button", { name: `More for ${c.row}` }).click();
      await page.getByRole("menuitem", { name: "Manage updates with Brenmar UI…" }).click();
      const dialog = page.getByRole("dialog", { name: c.title });
      await expect(dialog.locator("p")).toHaveText(c.texts);
      const take = dialog.getByRole("button", { name: "Take over updates" });
      await expect(take).toBeFocused();
      await take.click();
      await expect(dialog.getByRole("button", { name: "Taking over…" })).toBeDisabled();
      await expect(dialog.getByRole("button", { name: "Cancel" })).toBeDisabled();
      const reads = (await calls(page, "addon_updates_state")).length;
      await resolveCall(page, "addon_take_over", ok({ ...c.reply, install: viewOf("up_to_date", ["up_to_date", "up_to_date"]) }));
      await expect(dialog).toHaveCount(0);
      await expect(page.locator(`#notices .notice.${c.notice[0]}`)).toHaveText(c.notice[1]!);
      expect((await calls(page, "addon_take_over")).map((x) => x.args)).toEqual([{ addon: c.plan.name === null ? "addon2" : "addon1" }]);
      await expect.poll(async () => (await calls(page, "addon_updates_state")).length).toBeGreaterThan(reads);
    });
  }

  test("a plan that cannot be made is a warning, and no dialog", async ({ page }) => {
    await openWith(page, handed(), { addon_takeover_plan: [{ error: { code: "invalid_request", message: "That request isn't one this app makes." } }] });
    await page.getByRole("button", { name: "More for Details!" }).click();
    await page.getByRole("menuitem", { name: "Manage updates with Brenmar UI…" }).click();
    await expect(page.locator("#notices .notice.warn")).toHaveText("That request isn't one this app makes.");
    await expect(page.getByRole("dialog")).toHaveCount(0);
  });
});

test.describe("games and folders", () => {
  const notFound = () => viewOf("not_found", [], { pack: null });
  const scan = {
    games: [
      { id: "retail", name: "Retail", folders: [{ label: "World of Warcraft", path: "/games/wow", used: false }, { label: "PTR", path: "/games/ptr", used: true }] },
      { id: "forever", name: "Forever", folders: [] },
      { id: "forever-beta", name: "Forever Beta", folders: [{ label: "Beta", path: "/games/beta", used: false }] },
    ],
  };

  test("scan for games lists each flavor's folders; a choice that fails is unticked with its message", async ({ page }) => {
    await openWith(page, notFound(), {
      game_scan: [{ defer: true }],
      game_use_folder: [ok(null), { error: { code: "wow_folder_invalid", message: "That isn't a World of Warcraft folder." } }],
    });
    await page.getByRole("button", { name: "Scan for games" }).click();
    const dialog = page.getByRole("dialog", { name: "Scan for games" });
    await expect(dialog).toContainText("Looking for World of Warcraft…");
    await expect(dialog.getByRole("button", { name: "Done" })).toBeFocused();
    await resolveCall(page, "game_scan", ok(scan));
    const games = dialog.locator(".scan-game");
    await expect(games).toHaveCount(3);
    const retail = games.nth(0);
    await expect(retail.getByRole("radio")).toHaveCount(2);
    await expect(retail.getByRole("radio", { name: /PTR/ })).toBeChecked();
    await expect(games.nth(1)).toContainText("Not found");
    await retail.getByRole("radio", { name: /World of Warcraft/ }).check();
    const beta = games.nth(2);
    await beta.getByRole("radio").click();
    await expect(beta).toContainText("That isn't a World of Warcraft folder.");
    await expect(beta.getByRole("radio")).not.toBeChecked();
    await expect(retail.getByRole("radio", { name: /World of Warcraft/ })).toBeChecked();
    expect((await calls(page, "game_use_folder")).map((c) => c.args)).toEqual([
      { flavor: "retail", folder: "/games/wow" },
      { flavor: "forever-beta", folder: "/games/beta" },
    ]);
    const reads = (await calls(page, "install_state")).length;
    await dialog.getByRole("button", { name: "Done" }).click();
    await expect(dialog).toHaveCount(0);
    await expect.poll(async () => (await calls(page, "install_state")).length).toBeGreaterThan(reads);
  });

  test("a scan that finds nothing says so", async ({ page }) => {
    await openWith(page, notFound(), { game_scan: [ok({ games: [{ id: "retail", name: "Retail", folders: [] }] })] });
    await page.getByRole("button", { name: "Scan for games" }).click();
    await expect(page.getByRole("dialog")).toContainText("We couldn't find World of Warcraft. Scan for games or choose the folder.");
  });

  test("a folder with several games opens Pick your game; a cancelled choice says nothing; a bad one shows on the screen", async ({ page }) => {
    await openWith(page, notFound(), {
      game_choose_folder: [
        ok({ several: scan }),
        { error: { code: "cancelled", message: "Cancelled." } },
        { error: { code: "wow_folder_invalid", message: "That isn't a World of Warcraft folder." } },
      ],
      game_use_folder: [ok(null)],
    });
    const choose = page.locator(".hero").getByRole("button", { name: "Choose folder…" });
    await choose.click();
    const pick = page.getByRole("dialog", { name: "Pick your game" });
    await expect(pick.getByRole("radio")).toHaveCount(3);
    expect(await calls(page, "game_scan")).toHaveLength(0);
    await pick.getByRole("button", { name: "Done" }).click();
    await choose.click();
    await tick(page, 50);
    await expect(page.locator("#notices .notice")).toHaveCount(0);
    await choose.click();
    await expect(page.locator("#notices .notice.warn")).toHaveText("That isn't a World of Warcraft folder.");
  });

  test("a chosen folder's view is shown at once", async ({ page }) => {
    await openWith(page, notFound(), { game_choose_folder: [ok({ kept: viewOf("ready_install", ["missing"], { brenmar: "missing" }) })] });
    await setReply(page, "install_refresh", ok(viewOf("ready_install", ["missing"], { brenmar: "missing" })));
    await page.locator(".hero").getByRole("button", { name: "Choose folder…" }).click();
    await expect(page.locator(".hero-title")).toHaveText("Ready to install");
  });
});

test.describe("finish setting up in game", () => {
  const cases = [
    { name: "the game runs and must restart", view: { gameOpen: true, toLoad: "restart" }, text: "Restart WoW Retail, then type /bren to finish setting up." },
    { name: "the game runs", view: { gameOpen: true, toLoad: "reload" }, text: "Type /reload in game, then /bren to finish setting up." },
    { name: "the game is closed", view: { gameOpen: false, toLoad: null }, text: "Start WoW Retail, then type /bren to finish setting up." },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      const after = viewOf("up_to_date", ["up_to_date"], { setup: true, ...c.view });
      await openWith(page, viewOf("update_available", ["update_available"]), { install_all: [ok(after)], install_progress: [ok(null)] });
      await page.getByRole("button", { name: "Update 1 AddOn" }).click();
      const dialog = page.getByRole("dialog", { name: "Finish setting up in game" });
      await expect(dialog.locator("p")).toHaveText(c.text);
      await expect(dialog.getByRole("checkbox", { name: "Don't show this again" })).toBeChecked();
    });
  }

  test("Don't show this again is kept; unticked, the dialog comes back", async ({ page }) => {
    const script = signedInScript();
    const pending = viewOf("update_available", ["update_available"]);
    script["install_refresh"] = [ok(pending)];
    script["install_state"] = [ok(pending)];
    script["install_all"] = [ok(viewOf("update_available", ["update_available"], { setup: true }))];
    script["install_progress"] = [ok(null)];
    await openPage(page, { script });
    const dialog = page.getByRole("dialog", { name: "Finish setting up in game" });
    await page.getByRole("button", { name: "Update 1 AddOn" }).click();
    await dialog.getByRole("checkbox").uncheck();
    await dialog.getByRole("button", { name: "OK" }).click();
    expect(await page.evaluate(() => localStorage.getItem("brenmar-ui.finish-in-game.hidden"))).toBeNull();
    await page.getByRole("button", { name: "Update 1 AddOn" }).click();
    await dialog.getByRole("button", { name: "OK" }).click();
    expect(await page.evaluate(() => localStorage.getItem("brenmar-ui.finish-in-game.hidden"))).toBe("1");
    await page.getByRole("button", { name: "Update 1 AddOn" }).click();
    await expect.poll(async () => (await calls(page, "install_all")).length).toBe(3);
    await tick(page, 50);
    await expect(dialog).toHaveCount(0);
  });
});
