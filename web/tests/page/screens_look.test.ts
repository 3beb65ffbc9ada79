// The sign-in screen, the Creator tab and Settings as the user sees them, against
// committed reference images.
import { expect, ok, openPage, session, signedInScript, test, tick } from "./fixtures";
import { creatorReply } from "./creator_fixtures";

test("the signed-out screen", async ({ page }) => {
  const script = signedInScript();
  script["session_state"] = [ok(session("signed_out", { account: null }))];
  await openPage(page, { script });
  await expect(page.locator(".hero-title")).toHaveText("Sign in to get Brenmar UI");
  await page.evaluate(() => document.fonts.ready);
  await expect(page).toHaveScreenshot("signin-signed-out.png");
});

test("the Creator tab ready to publish, with its needs-you card", async ({ page }) => {
  const script = signedInScript();
  script["session_state"] = [ok(session("admin"))];
  script["creator_local"] = [ok(creatorReply())];
  script["creator_state"] = [ok(creatorReply())];
  script["sections_open"] = [ok({})];
  await openPage(page, { script });
  await page.locator("#tabs button[data-tab=creator]").click();
  await tick(page, 100);
  await expect(page.locator(".hero-title")).toHaveText("Ready to publish");
  await page.evaluate(() => document.fonts.ready);
  await expect(page).toHaveScreenshot("creator-ready.png");
});

test("Settings on Updates with the games menu open", async ({ page }) => {
  const script = signedInScript();
  script["games_state"] = [
    ok({
      games: [
        { id: "retail", name: "Retail", path: "/games/wow/_retail_", backups: null, inUse: true, new: false },
        { id: "forever", name: "Forever", path: "/games/wow/_forever_", backups: null, inUse: false, new: false },
      ],
    }),
  ];
  await openPage(page, { script });
  await page.locator("#tabs button[data-tab=settings]").click();
  await page.locator(".set-nav-item", { hasText: "Updates" }).click();
  await page.locator("#game-button").click();
  await tick(page, 50);
  await expect(page.locator(".menu")).toBeVisible();
  await page.evaluate(() => document.fonts.ready);
  await expect(page).toHaveScreenshot("settings-updates.png");
});
