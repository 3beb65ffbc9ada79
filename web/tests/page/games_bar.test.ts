// The games bar: the shown game with its pending count, the games menu, the game switch
// with its stale view, and the game offer.
import type { Page } from "@playwright/test";
import { calls, expect, GAMES, installView, ok, openPage, resolveCall, row, setReply, signedInScript, test, tick, START } from "./fixtures";

// A game of the open games menu, by its exact name.
const menuGame = (page: Page, name: string) =>
  page.locator(".menu-item", { has: page.locator(".menu-label").getByText(name, { exact: true }) });
const selected = (id: string) => ({ ...GAMES, selected: GAMES.games.find((g) => g.id === id)! });
const KNOWN = {
  games: [
    { id: "retail", name: "Retail", path: "/games/wow/_retail_", backups: null, inUse: true, new: false },
    { id: "forever", name: "Forever", path: "/games/wow/_forever_", backups: null, inUse: false, new: false },
    { id: "forever-beta", name: "Forever Beta", path: "/games/wow/_beta_", backups: null, inUse: false, new: true },
  ],
};

function withRows(game: string, statuses: string[], overrides: Record<string, unknown> = {}) {
  const view = installView(game, 0, overrides);
  view.pack = { id: `pack-${game}`, savedAt: null, addons: statuses.map((s, i) => row(i + 1, s)) };
  return view;
}

test.describe("pending counts", () => {
  const cases = [
    { name: "updates, new add-ons, removals and the maker's update", statuses: ["update_available", "missing", "will_remove", "up_to_date"], overrides: { brenmar: "update_available" }, pill: "4" },
    { name: "a new setup counts once unless the maker's row changes anyway", statuses: ["up_to_date"], overrides: { newSetup: true }, pill: "1" },
    { name: "a new setup beside the maker's own update", statuses: [], overrides: { newSetup: true, brenmar: "missing" }, pill: "1" },
    { name: "rows another manager updates that are behind", statuses: ["outside_behind"], overrides: {}, pill: "1", updatedBy: "WowUp" },
    { name: "rows behind that no manager updates do not count", statuses: ["outside_behind"], overrides: {}, pill: null },
    { name: "a game whose state has nothing to install", statuses: ["missing"], overrides: { state: "update_needed" }, pill: null },
    { name: "unticked rows do not count", statuses: ["missing"], overrides: {}, pill: null, unselected: true },
    // A row shown being written is still to do until the run has written it.
    { name: "a row being updated counts", statuses: ["updating", "update_available", "up_to_date"], overrides: {}, pill: "2" },
    { name: "a row being installed counts", statuses: ["installing", "missing"], overrides: { state: "ready_install" }, pill: "2" },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      const view = withRows("retail", c.statuses, c.overrides);
      for (const r of view.pack!.addons) {
        if (c.updatedBy) (r as Record<string, unknown>)["updatedBy"] = c.updatedBy;
        if (c.unselected) r.selected = false;
      }
      const script = signedInScript();
      script["install_refresh"] = [ok(view)];
      script["install_state"] = [ok(view)];
      await openPage(page, { script });
      const pill = page.locator("#game-button .pill");
      if (c.pill === null) await expect(pill).toHaveCount(0);
      else await expect(pill).toHaveText(c.pill);
    });
  }

  test("other games count from their stored view; the shown one is marked", async ({ page }) => {
    await page.addInitScript((view) => localStorage.setItem("brenmar-ui.list.forever", JSON.stringify(view)), withRows("forever", ["missing", "missing"]));
    const script = signedInScript();
    script["games_state"] = [ok(KNOWN)];
    await openPage(page, { script });
    await page.locator("#game-button").click();
    await tick(page, 50);
    const items = page.locator(".menu .menu-item");
    await expect(items).toHaveText(["Retail ✓", "Forever2", "Forever Beta", "Manage games…"]);
    await expect(page.getByRole("menuitemradio", { name: "Retail" })).toHaveAttribute("aria-checked", "true");
    expect(await calls(page, "games_state")).toHaveLength(1);
    await page.getByRole("menuitem", { name: "Manage games…" }).click();
    await tick(page, 50);
    await expect(page.locator("#tabs button[data-tab=settings]")).toHaveAttribute("aria-pressed", "true");
  });
});

test("the games bar waits while the install queue is busy", async ({ page }) => {
  const view = withRows("retail", ["update_available"], { state: "update_available" });
  const script = signedInScript();
  script["install_refresh"] = [ok(view)];
  script["install_state"] = [ok(view)];
  script["install_all"] = [{ defer: true }];
  script["install_progress"] = [ok(null)];
  await openPage(page, { script });
  await page.locator("#body .hero-buttons").getByRole("button", { name: /^(Install|Update)/ }).click();
  await tick(page, 50);
  expect(await calls(page, "install_all")).toHaveLength(1);
  const bar = page.locator("#game-button");
  await expect(bar).toBeDisabled();
  await expect(bar).toHaveAttribute("title", "Switch games once the install finishes.");
  await resolveCall(page, "install_all", ok(installView()));
  await tick(page, 50);
  await expect(bar).toBeEnabled();
  await expect(bar).toHaveAttribute("title", "Retail");
});

test("no title shows over the open games menu, also when the bar renders again; it comes back once the menu closes", async ({ page }) => {
  const script = signedInScript();
  script["games_state"] = [ok(KNOWN)];
  await openPage(page, { script });
  const bar = page.locator("#game-button");
  await expect(bar).toHaveAttribute("title", "Retail");
  await bar.click();
  await tick(page, 50);
  const menu = page.getByRole("menu");
  await expect(menu).toBeVisible();
  expect(await bar.getAttribute("title")).toBeNull();
  // A new view renders the bar again while the menu stays open.
  await setReply(page, "install_state", ok(withRows("retail", ["missing"])));
  await setReply(page, "install_refresh", ok(withRows("retail", ["missing"])));
  await tick(page, 5_000);
  await expect(bar.locator(".pill")).toHaveText("1");
  await expect(menu).toBeVisible();
  expect(await bar.getAttribute("title")).toBeNull();
  await expect(bar).toHaveAttribute("aria-expanded", "true");
  await page.keyboard.press("Escape");
  await expect(menu).toHaveCount(0);
  await expect(bar).toHaveAttribute("title", "Retail");
  await expect(bar).toHaveAttribute("aria-expanded", "false");
  await expect(bar).toBeFocused();
});

test.describe("game switch", () => {
  test("a switch chosen twice quickly ends on the second game", async ({ page }) => {
    await page.addInitScript((view) => localStorage.setItem("brenmar-ui.list.forever", JSON.stringify(view)), withRows("forever", ["missing"]));
    const script = signedInScript();
    script["games_state"] = [ok(KNOWN)];
    script["game_select"] = [{ defer: true }];
    await openPage(page, { script });
    await page.locator("#game-button").click();
    await menuGame(page, "Forever").click();
    await tick(page, 10);
    // The stored view shows at once, dimmed.
    await expect(page.locator("#game-button .game-name")).toHaveText("Forever");
    await expect(page.locator("#body .content.stale")).toHaveCount(1);
    await page.locator("#game-button").click();
    await tick(page, 10);
    await menuGame(page, "Forever Beta").click();
    await tick(page, 10);
    await expect(page.locator("#game-button .game-name")).toHaveText("Forever Beta");
    // The running loop asked for Forever; the answer comes, and the loop goes on to the wish.
    expect((await calls(page, "game_select")).map((c) => c.args)).toEqual([{ flavor: "forever" }]);
    await setReply(page, "game_list", ok(selected("forever-beta")));
    await setReply(page, "install_state", ok(installView("forever-beta")));
    await setReply(page, "install_refresh", ok(installView("forever-beta", 3, { checkedAt: START - 120_000 })));
    await resolveCall(page, "game_select", ok(selected("forever")));
    await tick(page, 10);
    expect((await calls(page, "game_select")).map((c) => c.args)).toEqual([{ flavor: "forever" }, { flavor: "forever-beta" }]);
    await resolveCall(page, "game_select", ok(selected("forever-beta")));
    await tick(page, 100);
    await expect(page.locator("#game-button .game-name")).toHaveText("Forever Beta");
    await expect(page.locator("#body .content.stale")).toHaveCount(0);
    // A rescanning read first, then the service is asked, the view being older than a minute.
    const reads = (await calls(page)).filter((c) => c.name === "install_state" || c.name === "install_refresh");
    const afterSwitch = reads.slice(-2).map((c) => [c.name, c.args]);
    expect(afterSwitch).toEqual([
      ["install_state", { rescan: true }],
      ["install_refresh", {}],
    ]);
    await tick(page, 3_000);
    await expect(page.locator("#game-button .game-name")).toHaveText("Forever Beta");
  });

  test("a refused switch shows why and goes back to the selected game", async ({ page }) => {
    const script = signedInScript();
    script["game_select"] = [{ error: { code: "installing", message: "Wait for the install to finish." } }];
    await openPage(page, { script });
    await page.locator("#game-button").click();
    await menuGame(page, "Forever").click();
    await tick(page, 100);
    await expect(page.locator("#notices .notice.warn")).toContainText("Wait for the install to finish.");
    await expect(page.locator("#game-button .game-name")).toHaveText("Retail");
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    expect(await calls(page, "game_select")).toHaveLength(1);
  });

  test("choosing the shown game changes nothing", async ({ page }) => {
    await openPage(page);
    await page.locator("#game-button").click();
    await menuGame(page, "Retail").click();
    await tick(page, 50);
    expect(await calls(page, "game_select")).toHaveLength(0);
  });
});

test.describe("game offer", () => {
  const OFFER = { offered: { id: "forever", name: "Forever" }, offeredPath: "/games/forever", inUse: { id: "retail", name: "Retail" }, inUsePath: "/games/retail" };

  test("asked once after start and once after each focus", async ({ page }) => {
    const script = signedInScript();
    script["game_offer"] = [ok(null)];
    await openPage(page, { script });
    await tick(page, 3_000);
    expect(await calls(page, "game_offer")).toHaveLength(1);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await tick(page, 3_000);
    expect(await calls(page, "game_offer")).toHaveLength(2);
  });

  test("the offered game is chosen at first and used; a failure lets it be asked again", async ({ page }) => {
    const script = signedInScript();
    script["game_offer"] = [ok(OFFER)];
    script["game_select"] = [{ error: { code: "installing", message: "Wait for the install to finish." } }, ok(selected("retail"))];
    await openPage(page, { script });
    const dialog = page.getByRole("dialog", { name: "Pick your game" });
    await expect(dialog).toContainText("You played WoW Forever for the first time. Brenmar UI installs to one game at a time: pick the one to use.");
    await expect(dialog.locator(".radio-row")).toHaveText([
      "WoW ForeverPlayed for the first time · /games/forever",
      "WoW RetailIn use now · /games/retail",
    ]);
    await expect(dialog.getByRole("radio", { name: /WoW Forever/ })).toBeChecked();
    await dialog.getByRole("button", { name: "Use this game" }).click();
    await tick(page, 50);
    expect((await calls(page, "game_select")).map((c) => c.args)).toEqual([{ flavor: "forever" }]);
    await expect(page.locator("#notices .notice.warn")).toContainText("Wait for the install to finish.");
    // Asked again at the next refresh, once.
    await tick(page, 1_000);
    await expect(dialog).toBeVisible();
    await tick(page, 2_000);
    expect(await calls(page, "game_offer")).toHaveLength(2);
    await dialog.getByRole("radio", { name: /WoW Retail/ }).check();
    const forcedBefore = (await calls(page, "install_refresh")).length;
    await dialog.getByRole("button", { name: "Use this game" }).click();
    await tick(page, 50);
    expect((await calls(page, "game_select")).map((c) => c.args)).toEqual([{ flavor: "forever" }, { flavor: "retail" }]);
    expect((await calls(page, "install_refresh")).length).toBeGreaterThan(forcedBefore);
  });
});
