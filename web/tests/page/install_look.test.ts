// The add-on list during an install, as the user sees it, against a committed image.
import { expect, ok, test, tick } from "./fixtures";
import { openWith, viewOf } from "./install_fixtures";

test("the list during a whole-pack install", async ({ page }) => {
  const view = viewOf(
    "update_available",
    [
      ["update_available", { name: "Details! Damage Meter", installedVersion: "11.0.2", latestVersion: "11.0.5" }],
      ["update_available", { name: "Plater Nameplates", installedVersion: "610", latestVersion: "612", beta: true }],
      ["missing", { name: "OmniCD", latestVersion: "2.8.3", new: true }],
      ["couldnt_download", { name: "BigWigs Bossmods" }],
      ["up_to_date", { name: "Bartender4", profile: true }],
      ["up_to_date", { name: "WeakAuras", profileWarning: "Made with 5.19; you have 5.18." }],
      ["not_managed", { name: "Bagnon", selected: false }],
      ["will_remove", { key: "removed:4", name: "Shadowed Unit Frames" }],
      ["outside_behind", { name: "Questie", updatedBy: "CurseForge", installedVersion: "9.1", latestVersion: "9.2" }],
    ],
    { brenmar: "update_available", brenmarVersion: 7, brenmarBuild: 8, updaters: [{ id: "curseforge", name: "CurseForge", site: "CurseForge", confirmed: true }] },
  );
  await openWith(page, view, {
    install_all: [{ defer: true }],
    install_progress: [ok({ key: "addon1", done: 0, total: 4, percent: 40 })],
  });
  await page.getByRole("button", { name: "Update 5 AddOns" }).click();
  await tick(page, 500);
  await expect(page.locator(".row", { hasText: "Details!" }).locator(".chip")).toHaveText("Updating · 40%");
  await page.locator("#body").evaluate((b) => (b.scrollTop = 250));
  await page.evaluate(() => document.fonts.ready);
  await expect(page).toHaveScreenshot("install-running.png", { maxDiffPixelRatio: 0.002 });
});
