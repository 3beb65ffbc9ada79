// Wherever the keyboard's focus is, it is seen: an item reached with the arrow keys in
// a menu, and the first focus of a dialog opened from the keyboard and each Tab in it.
import type { Locator, Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { openWith, viewOf } from "./install_fixtures";

const VIEW = viewOf("up_to_date", ["up_to_date", "up_to_date", "up_to_date"]);

// How the focused element looks: its ring, and its background against a resting item.
async function look(target: Locator): Promise<{ ring: boolean; background: string }> {
  return target.evaluate((e) => {
    const style = getComputedStyle(e);
    return { ring: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0, background: style.backgroundColor };
  });
}

async function restingItemBackground(page: Page): Promise<string> {
  return page.evaluate(() => {
    const items = Array.from(document.querySelectorAll<HTMLElement>(".menu [role=menuitem]"));
    const resting = items.find((i) => i !== document.activeElement && !i.matches(":hover"))!;
    return getComputedStyle(resting).backgroundColor;
  });
}

const openings: Array<{ name: string; open: (page: Page) => Promise<void> }> = [
  { name: "a click", open: (page) => page.getByRole("button", { name: "More for AddOn number 2" }).click() },
  {
    name: "the keyboard",
    open: async (page) => {
      await page.getByRole("button", { name: "More for AddOn number 2" }).focus();
      await page.keyboard.press("Enter");
    },
  },
];

for (const o of openings) {
  test(`a row menu opened by ${o.name} shows the item the arrow keys reach`, async ({ page }) => {
    await openWith(page, VIEW);
    // The pointer rests away from the menu, so no item is hovered.
    await page.mouse.move(2, 300);
    await o.open(page);
    const menu = page.getByRole("menu");
    await expect(menu).toBeVisible();
    const items = menu.getByRole("menuitem");
    const count = await items.count();
    // Each Down-arrow moves a highlight that looks as the pointer's does.
    for (let i = 1; i <= count; i += 1) {
      await page.keyboard.press("ArrowDown");
      const focused = items.nth(i % count);
      await expect(focused).toBeFocused();
      const shown = await look(focused);
      expect(shown.background).not.toBe(await restingItemBackground(page));
    }
    await page.keyboard.press("ArrowUp");
    await expect(items.nth(count - 1)).toBeFocused();
    expect((await look(items.nth(count - 1))).background).not.toBe(await restingItemBackground(page));
  });
}

test("a dialog opened from the keyboard rings its first focus and each Tab after it", async ({ page }) => {
  await openWith(page, VIEW);
  await page.getByRole("button", { name: "More for AddOn number 2" }).focus();
  await page.keyboard.press("Enter");
  const uninstall = page.getByRole("menuitem", { name: "Uninstall…" });
  while (!(await uninstall.evaluate((e) => e === document.activeElement))) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("alertdialog", { name: "Uninstall AddOn number 2?" });
  const cancel = dialog.getByRole("button", { name: "Cancel" });
  const go = dialog.getByRole("button", { name: "Uninstall" });
  // (the key, the button it focuses), past the last button and back round.
  const steps: Array<[string | null, Locator]> = [
    [null, cancel],
    ["Tab", go],
    ["Tab", cancel],
    ["Shift+Tab", go],
  ];
  for (const [key, target] of steps) {
    if (key !== null) await page.keyboard.press(key);
    await expect(target).toBeFocused();
    expect((await look(target)).ring, `${key ?? "first focus"} on ${await target.textContent()}`).toBe(true);
  }
});
