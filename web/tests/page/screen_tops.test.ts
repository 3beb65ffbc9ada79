// Each screen opens at its top, whatever the screen before it was scrolled to; the
// Install tab comes back to its own place in its list.
import { expect, ok, openPage, signedInScript, test, tick } from "./fixtures";
import { viewOf } from "./install_fixtures";

const LONG = viewOf("up_to_date", Array.from({ length: 40 }, () => "up_to_date"));
const MANAGERS = { options: [{ id: "wowup", name: "WowUp", icon: null }], chosen: "brenmar", mixed: false, ask: false, handed: 0 };

async function scrollBody(page: import("@playwright/test").Page, top: number): Promise<number> {
  await page.locator("#body").evaluate((e, t) => (e.scrollTop = t), top);
  await tick(page, 20);
  return page.locator("#body").evaluate((e) => e.scrollTop);
}

// At 200 % text (a 550x420 view) every screen here is taller than the window.
test.use({ viewport: { width: 550, height: 420 } });

const cases = [
  { name: "Settings after a scrolled Install list", from: null, to: "General" },
  { name: "a Settings section after a scrolled Install list", from: null, to: "AddOns" },
  { name: "a Settings section after a scrolled one", from: "AddOns", to: "Updates" },
];

for (const c of cases) {
  test(`${c.name} opens at its top`, async ({ page }) => {
    const script = { ...signedInScript(), install_refresh: [ok(LONG)], install_state: [ok(LONG)], addon_updates_state: [ok(MANAGERS)] };
    await openPage(page, { script });
    await expect(page.locator(".row")).toHaveCount(41);
    if (c.from === null) {
      expect(await scrollBody(page, 700)).toBeGreaterThan(0);
      await page.locator("#tabs button[data-tab=settings]").click();
      if (c.to !== "General") await page.locator(".set-nav-item", { hasText: c.to }).click();
    } else {
      await page.locator("#tabs button[data-tab=settings]").click();
      await page.locator(".set-nav-item", { hasText: c.from }).click();
      await expect(page.locator(".pane-title")).toHaveText(c.from);
      expect(await scrollBody(page, 700)).toBeGreaterThan(0);
      await page.locator(".set-nav-item", { hasText: c.to }).click();
    }
    const heading = page.locator(".pane-title");
    await expect(heading).toHaveText(c.to);
    await tick(page, 20);
    expect(await page.locator("#body").evaluate((e) => e.scrollTop)).toBe(0);
    await expect(heading).toBeInViewport({ ratio: 1 });
  });
}

test("the Install tab comes back to its place in the list", async ({ page }) => {
  await openPage(page, { script: { ...signedInScript(), install_refresh: [ok(LONG)], install_state: [ok(LONG)] } });
  await expect(page.locator(".row")).toHaveCount(41);
  const place = await scrollBody(page, 700);
  await page.locator("#tabs button[data-tab=settings]").click();
  await expect(page.locator(".pane-title")).toHaveText("General");
  await page.locator("#tabs button[data-tab=install]").click();
  await expect(page.locator(".row")).toHaveCount(41);
  await tick(page, 20);
  expect(await page.locator("#body").evaluate((e) => e.scrollTop)).toBe(place);
});
