// The frame and a hero as the user sees them, against committed reference images.
import { expect, installView, NO_UPDATE, ok, openPage, signedInScript, test, tick } from "./fixtures";

test("the signed-in frame with the Install hero and its list", async ({ page }) => {
  await openPage(page);
  await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
  await page.evaluate(() => document.fonts.ready);
  await expect(page).toHaveScreenshot("frame-install.png");
});

test("a hero with a button, the banner and a dialog", async ({ page }) => {
  const script = signedInScript();
  script["app_update_state"] = [ok({ ...NO_UPDATE, ready: "1.2.3" })];
  const rows = installView("retail", 4, { state: "update_available" });
  (rows.pack as { addons: Array<{ status: string }> }).addons[1]!.status = "update_available";
  script["install_refresh"] = [ok(rows)];
  script["window_close"] = [ok("ask")];
  await openPage(page, { script });
  await expect(page.locator(".hero-title")).toHaveText("Updates available");
  await page.locator("#close").click();
  await expect(page.getByRole("dialog")).toBeVisible();
  await tick(page, 10);
  await page.evaluate(() => document.fonts.ready);
  await expect(page).toHaveScreenshot("hero-dialog.png");
});
