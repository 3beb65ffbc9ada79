// The window at 200 % text: the default window is then a 550x420 view. Every dialog
// stays readable there: its title and buttons in view, its body scrolling, and the
// wheel over it never moving the page behind it.
import type { Locator, Page } from "@playwright/test";
import { expect, ok, openPage, signedInScript, test, tick } from "./fixtures";
import { viewOf } from "./install_fixtures";

test.use({ viewport: { width: 550, height: 420 } });

const MANAGERS = {
  options: [
    { id: "curseforge", name: "CurseForge", icon: null },
    { id: "wowup", name: "WowUp", icon: null },
  ],
  chosen: "brenmar",
  mixed: false,
  ask: true,
  handed: 0,
};
// A list long enough to scroll behind the dialog.
const LONG = viewOf("up_to_date", Array.from({ length: 30 }, () => "up_to_date"));

async function headerBottom(page: Page): Promise<number> {
  return (await page.locator("#bar").boundingBox())!.y + (await page.locator("#bar").boundingBox())!.height;
}

async function inView(page: Page, target: Locator): Promise<void> {
  const box = (await target.boundingBox())!;
  expect(box.y).toBeGreaterThanOrEqual(await headerBottom(page));
  expect(box.y + box.height).toBeLessThanOrEqual(420);
}

const cases: Array<{ name: string; open: (page: Page) => Promise<Locator>; last: string; button: string }> = [
  {
    name: "the first sign-in's question with two AddOn managers",
    open: async (page) => {
      const script = { ...signedInScript(), install_refresh: [ok(LONG)], install_state: [ok(LONG)], addon_updates_state: [ok(MANAGERS)] };
      await openPage(page, { script });
      return page.getByRole("dialog", { name: "How do you want to keep your AddOns updated?" });
    },
    last: "You can change this anytime in Settings, under AddOns.",
    button: "Continue",
  },
  {
    name: "the uninstall question",
    open: async (page) => {
      await openPage(page, { script: { ...signedInScript(), install_refresh: [ok(LONG)], install_state: [ok(LONG)] } });
      await page.getByRole("button", { name: "More for AddOn number 2", exact: true }).click();
      await page.getByRole("menuitem", { name: "Uninstall…" }).click();
      return page.getByRole("alertdialog", { name: "Uninstall AddOn number 2?" });
    },
    last: "tick it again to install it.",
    button: "Uninstall",
  },
];

for (const c of cases) {
  test(`${c.name} fits the window and scrolls inside itself`, async ({ page }) => {
    const dialog = await c.open(page);
    await expect(dialog).toBeVisible();
    const title = dialog.locator(".dialog-title");
    const button = dialog.getByRole("button", { name: c.button });
    await inView(page, title);
    await inView(page, button);

    // The wheel over the dialog reads its body to the end and leaves the list behind it.
    const behind = page.locator("#body");
    const listAt = await behind.evaluate((e) => e.scrollTop);
    const box = (await dialog.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const last = dialog.getByText(c.last);
    for (let i = 0; i < 20 && !(await fullyInside(last, dialog)); i += 1) {
      await page.mouse.wheel(0, 120);
      await tick(page, 20);
    }
    expect(await fullyInside(last, dialog)).toBe(true);
    // Past the end of the dialog's body, and over its title, the wheel goes nowhere.
    await page.mouse.wheel(0, 600);
    const titleBox = (await title.boundingBox())!;
    await page.mouse.move(titleBox.x + 10, titleBox.y + titleBox.height / 2);
    await page.mouse.wheel(0, 600);
    await tick(page, 50);
    expect(await behind.evaluate((e) => e.scrollTop)).toBe(listAt);
    await inView(page, title);
    await inView(page, button);
  });
}

// Whether `target` shows whole inside the dialog's scrolled body and inside the window.
async function fullyInside(target: Locator, dialog: Locator): Promise<boolean> {
  return target.evaluate(
    (e, d) => {
      const body = d!.querySelector(".dialog-content") ?? d!;
      const r = e.getBoundingClientRect();
      const b = body.getBoundingClientRect();
      return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5 && r.bottom <= window.innerHeight;
    },
    await dialog.elementHandle(),
  );
}
