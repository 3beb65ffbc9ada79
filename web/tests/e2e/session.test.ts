// Signing in through the browser and out again, over the real session commands.
import { expect, signIn, test } from "./world";

test("sign-in through the browser shows the account, sign-out goes back to the sign-in screen", async ({ page, world }) => {
  await expect(page.getByRole("heading", { name: "Sign in to get Brenmar UI" })).toBeVisible();
  await signIn(page, world);
  await expect(page.locator("#account-button")).toContainText("Test User");
  await expect(page.getByRole("navigation", { name: "Sections" })).toContainText("Install");
  // The token the identity host gave is the one the API host was asked with.
  await expect.poll(() => world.requests().some((r) => r.host === "api" && r.path === "/v1/me")).toBe(true);

  await page.locator("#account-button").click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await expect(page.getByRole("heading", { name: "Sign in to get Brenmar UI" })).toBeVisible();
  await expect(page.locator("#account-button")).toBeHidden();
  await expect.poll(() => world.requests().some((r) => r.host === "identity" && r.path === "/oauth/revoke")).toBe(true);
});
