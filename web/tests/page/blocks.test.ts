// Building blocks as the screens use them.
import { calls, expect, installView, NO_UPDATE, ok, openPage, resolveCall, signedInScript, test, tick } from "./fixtures";

test("the licences module is fetched only when the licences are opened, with every bundled text", async ({ page }) => {
  const fetched: string[] = [];
  page.on("request", (r) => fetched.push(new URL(r.url()).pathname));
  await openPage(page);
  await page.locator("#tabs button[data-tab=settings]").click();
  await page.locator(".set-nav-item", { hasText: "About" }).click();
  await tick(page, 10);
  expect(fetched).not.toContain("/licences.js");
  await page.getByRole("button", { name: "View licences" }).click();
  const dialog = page.getByRole("dialog", { name: "Open-source licences" });
  await expect(dialog.locator(".licence h3")).toHaveCount(4);
  for (const name of ["@fontsource/archivo", "@fontsource/manrope", "@fontsource/jetbrains-mono", "lucide-static"]) {
    await expect(dialog).toContainText(name);
  }
  await expect(dialog).toContainText("SIL Open Font License");
  await expect(dialog).toContainText("ISC License");
  expect(fetched).toContain("/licences.js");
  await expect(dialog.getByRole("button", { name: "Close" })).toBeFocused();
});

const motions = [
  { reduced: false, spin: "0.8s" },
  { reduced: true, spin: "2.4s" },
];
for (const m of motions) {
  test(`a spinner turns every ${m.spin} when reduced motion is ${m.reduced}`, async ({ page }) => {
    const script = signedInScript();
    script["app_update_state"] = [ok({ ...NO_UPDATE, updating: true })];
    await openPage(page, { script, reducedMotion: m.reduced });
    const spinner = page.locator(".hero .spinner");
    await expect(spinner).toHaveCSS("animation-duration", m.spin);
  });
}

const turns = [
  { reduced: false, turn: 800 },
  { reduced: true, turn: 2400 },
];
for (const m of turns) {
  test(`spinners that appear at different times turn together when reduced motion is ${m.reduced}`, async ({ page }) => {
    const script = signedInScript();
    script["app_update_state"] = [ok({ ...NO_UPDATE, updating: true })];
    await openPage(page, { script, reducedMotion: m.reduced });
    const first = await page.locator(".hero .spinner").evaluate((s) => (s as HTMLElement).style.animationDelay);
    await tick(page, 1_000);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await tick(page, 50);
    const second = await page.locator(".hero .spinner").evaluate((s) => (s as HTMLElement).style.animationDelay);
    // Each delay is minus the clock's place in the turn in force, so both stand at the
    // same angle: the second one starts 1,050 ms further on, taken over that turn.
    const place = (delay: string) => -Number.parseFloat(delay);
    expect(second).not.toBe(first);
    expect((place(second) - place(first) + m.turn) % m.turn).toBe(1050 % m.turn);
  });
}

test("buttons are disabled while their action runs, and every button ends with a forced refresh", async ({ page }) => {
  const script = signedInScript();
  script["check_for_updates"] = [{ defer: true }];
  await openPage(page, { script });
  await page.locator("#tabs button[data-tab=settings]").click();
  await page.locator(".set-nav-item", { hasText: "Updates" }).click();
  const check = page.getByRole("button", { name: "Check for updates" });
  await check.click();
  await expect(check).toBeDisabled();
  await check.click({ force: true });
  expect(await calls(page, "check_for_updates")).toHaveLength(1);
  const forcedBefore = (await calls(page, "install_refresh")).length;
  await resolveCall(page, "check_for_updates", ok({ app: NO_UPDATE, install: installView() }));
  await expect(check).toBeEnabled();
  await expect.poll(async () => (await calls(page, "install_refresh")).length).toBeGreaterThan(forcedBefore);
});
