// Switching between the two games of the prefix: each shows its own pack, and an
// install writes only into the game shown.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, offer, signIn, test } from "./world";

test("a game switch shows the other flavor's pack and installs into its folder only", async ({ page, world }) => {
  world.publishGames({ retail: [offer("Alpha", 11, 101, "1.0")], forever: [offer("Delta", 44, 401, "4.0"), offer("Echo", 55, 501, "5.0")] });
  await signIn(page, world);
  const gameButton = page.getByRole("button", { name: /^Retail/ });
  await expect(gameButton).toBeVisible();
  await expect(page.getByRole("listitem").filter({ hasText: "Alpha" })).toBeVisible();

  await gameButton.click();
  await page.getByRole("menuitemradio", { name: /^Forever/ }).click();
  await expect(page.getByRole("button", { name: /^Forever/ })).toBeVisible();
  await expect(page.getByText("3 AddOns to install")).toBeVisible();
  await expect(page.getByRole("listitem").filter({ hasText: "Delta" })).toBeVisible();
  await expect(page.getByRole("listitem").filter({ hasText: "Alpha" })).toHaveCount(0);
  await page.getByRole("button", { name: "Install 3 AddOns" }).click();
  await expect(page.getByRole("heading", { name: "Up to date" })).toBeVisible();
  await expect(page.getByRole("dialog", { name: "Finish setting up in game" })).toContainText("Start WoW Forever");
  await page.getByRole("button", { name: "OK" }).click();
  await page.screenshot({ path: test.info().outputPath("forever.png") });
  expect(readFileSync(join(world.addons("forever"), "Delta", "code.lua"), "utf8")).toBe("-- Delta 4.0\n");
  expect(existsSync(join(world.addons("forever"), "Echo", "Echo.toc"))).toBe(true);
  expect(existsSync(join(world.addons("retail"), "Delta"))).toBe(false);

  // Back on retail nothing was installed there.
  await page.getByRole("button", { name: /^Forever/ }).click();
  await page.getByRole("menuitemradio", { name: /^Retail/ }).click();
  await expect(page.getByRole("button", { name: /^Retail/ })).toBeVisible();
  await expect(page.getByRole("heading", { name: "Ready to install" })).toBeVisible();
  await expect(page.getByRole("listitem").filter({ hasText: "Alpha" })).toContainText("1.0");
  expect(existsSync(join(world.addons("retail"), "Alpha"))).toBe(false);
  expect(world.requests().some((r) => r.path === "/v1/plan/forever")).toBe(true);
});
