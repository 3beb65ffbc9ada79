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

// What the page shows when the identity host sends the browser back with an error: the
// user's own refusal quietly returns to the sign-in screen, any other error says so.
const REFUSALS = [
  { error: "access_denied", heading: "Sign in to get Brenmar UI", retry: /^Sign in with / },
  { error: "server_error", heading: "Sign-in couldn't finish.", retry: /^Try again$/ },
];

for (const refusal of REFUSALS) {
  test(`a sign-in sent back with ${refusal.error} shows "${refusal.heading}" and a new try signs in`, async ({ page, world }) => {
    world.control({ authorize: { error: refusal.error } });
    await page.getByRole("button", { name: /^Sign in with / }).click();
    await expect.poll(() => world.opened().length).toBe(1);
    expect(await world.finishSignIn(world.opened()[0]!)).toBe(200);
    await expect(page.getByRole("heading", { name: refusal.heading })).toBeVisible();
    await expect(page.getByText("Finish signing in in your browser…")).toBeHidden();
    expect(world.requests().some((r) => r.path === "/oauth/token")).toBe(false);

    world.control({});
    await page.getByRole("button", { name: refusal.retry }).click();
    await expect.poll(() => world.opened().length).toBe(2);
    expect(await world.finishSignIn(world.opened()[1]!)).toBe(200);
    await expect(page.locator("#account-button")).toContainText("Test User");
  });
}
