// The Install tab while an install runs: whatever the state word of a view read in the
// middle of the run, the hero, the foot and the games pill say that it runs; nothing
// says "Up to date" until the run has answered; rows the run has passed show how they
// ended as soon as the progress moves on.
import type { Page } from "@playwright/test";
import { calls, expect, ok, resolveCall, setReply, test, tick } from "./fixtures";
import { openWith, viewOf } from "./install_fixtures";

const progress = (key: string, done: number, total: number, percent: number | null) => ok({ key, done, total, percent });

const hero = (page: Page) => ({ title: page.locator("#body .hero-title"), sub: page.locator("#body .hero-sub") });
const chipOf = (page: Page, name: string) => page.locator(".row", { hasText: name }).locator(".chip");
const footFirst = (page: Page) => page.locator("#foot .foot-part").first();

// What the page shows while the run goes on, read in one go.
async function expectRunning(page: Page, word: string, label: string): Promise<void> {
  await expect(hero(page).title).toHaveText(word);
  await expect(hero(page).sub).toHaveText(label);
  await expect(page.locator("#body .hero-buttons .btn.pri")).toHaveText(`${word} ${label}`);
  await expect(page.locator("#body .hero")).not.toContainText("Up to date");
  await expect(footFirst(page)).toContainText(word);
  await expect(footFirst(page).locator(".spinner")).toHaveCount(1);
  await expect(page.locator("#foot .i-circle-check")).toHaveCount(0);
  await expect(page.locator("#game-button .pill.runs .spinner")).toHaveCount(1);
}

test.describe("no Up to date while an install runs", () => {
  // Every case: the run is started from `before` with `start`; the progress names the
  // last add-on it writes, and the views read meanwhile have the word `state` with that
  // add-on "installing" or "updating", which the state rules do not count as to do.
  const cases: Array<{
    name: string;
    before: Parameters<typeof viewOf>;
    start: string;
    during: Parameters<typeof viewOf>;
    progress: [string, number, number];
    word: string;
    label: string;
  }> = [
    {
      name: "the last update of a whole-pack run",
      before: ["update_available", ["update_available", "update_available", "up_to_date"]],
      start: "Update 2 AddOns",
      during: ["up_to_date", ["up_to_date", "updating", "up_to_date"]],
      progress: ["addon2", 1, 2],
      word: "Updating…",
      label: "2 of 2",
    },
    {
      name: "the last add-on of a first install",
      before: ["ready_install", ["missing", "missing"], { brenmar: "missing", brenmarVersion: null }],
      start: "Install 3 AddOns",
      during: ["up_to_date", ["up_to_date", "installing"]],
      progress: ["addon2", 1, 2],
      word: "Installing…",
      label: "3 of 3",
    },
    {
      name: "a run whose other rows failed",
      before: ["update_available", ["update_available", "update_available"]],
      start: "Update 2 AddOns",
      during: ["install_failed", ["couldnt_download", "updating"]],
      progress: ["addon2", 1, 2],
      word: "Updating…",
      label: "2 of 2",
    },
    {
      name: "a run beside a manual download",
      before: ["update_available", ["update_available", "update_available", "manual_install"]],
      start: "Update 2 AddOns",
      during: ["manual_addons", ["up_to_date", "updating", "manual_install"]],
      progress: ["addon2", 1, 2],
      word: "Updating…",
      label: "2 of 2",
    },
    {
      name: "one row updated from its own button",
      before: ["update_available", ["up_to_date", "update_available"]],
      start: "row:AddOn number 2",
      during: ["up_to_date", ["up_to_date", "updating"]],
      progress: ["addon2", 0, 1],
      word: "Updating…",
      label: "1 of 1",
    },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      const before = viewOf(...c.before);
      const command = c.start.startsWith("row:") ? "install_one" : "install_all";
      await openWith(page, before, { [command]: [{ defer: true }], install_progress: [progress(c.progress[0], c.progress[1], c.progress[2], 78)] });
      if (c.start.startsWith("row:")) {
        await page.locator(".row", { hasText: c.start.slice(4) }).getByRole("button", { name: "Update" }).click();
      } else {
        await page.getByRole("button", { name: c.start }).click();
      }
      const during = viewOf(...c.during);
      await setReply(page, "install_state", ok(during));
      await setReply(page, "install_refresh", ok(during));
      // A read of the refresh loop lands while the last add-on is still being written.
      await tick(page, 5_500);
      await expect.poll(async () => (await calls(page, "install_state")).length).toBeGreaterThan(0);
      await expect(page.locator(".row", { hasText: "AddOn number 2" }).locator(".chip")).toContainText("78%");
      await expectRunning(page, c.word, c.label);

      // Once the run has answered and the view read after it says so, it is up to date.
      const after = viewOf("up_to_date", c.during[1].map(() => "up_to_date"));
      await setReply(page, "install_state", ok(after));
      await setReply(page, "install_refresh", ok(after));
      expect(await resolveCall(page, command, ok(after))).toBe(true);
      await expect(hero(page).title).toHaveText("Up to date");
      await expect(page.locator("#foot .i-circle-check")).toHaveCount(1);
      await expect(page.locator("#game-button .pill")).toHaveCount(0);
    });
  }

  test("a read that started during the run and answers after it is dropped", async ({ page }) => {
    const before = viewOf("update_available", ["update_available", "update_available"]);
    await openWith(page, before, { install_all: [{ defer: true }], install_progress: [progress("addon2", 1, 2, 90)] });
    await page.getByRole("button", { name: "Update 2 AddOns" }).click();
    await setReply(page, "install_state", { defer: true });
    await setReply(page, "install_refresh", { defer: true });
    await tick(page, 5_500);
    await expect.poll(async () => (await calls(page, "install_state")).length).toBeGreaterThan(0);

    // The run ends with a failed download; the read of the middle of the run, which saw
    // the last add-on being written and nothing else to do, answers after that.
    const failed = viewOf("install_failed", ["couldnt_download", "up_to_date"]);
    expect(await resolveCall(page, "install_all", ok(failed))).toBe(true);
    await expect(hero(page).title).toHaveText("The update didn't finish");
    expect(await resolveCall(page, "install_state", ok(viewOf("up_to_date", ["up_to_date", "updating"])))).toBe(true);
    await tick(page, 50);
    await expect(hero(page).title).toHaveText("The update didn't finish");
    await expect(chipOf(page, "AddOn number 1")).toHaveText("Couldn't download");
    await expect(page.locator("#notices")).not.toContainText("Done.");
  });
});

test("rows the run has passed show how they ended as soon as the progress names the next add-on", async ({ page }) => {
  const before = viewOf("update_available", ["update_available", "update_available", "update_available"]);
  await openWith(page, before, {
    install_all: [{ defer: true }],
    install_progress: [progress("addon1", 0, 3, 50), progress("addon2", 1, 3, 10)],
  });
  await page.getByRole("button", { name: "Update 3 AddOns" }).click();
  await tick(page, 500);
  await expect(chipOf(page, "AddOn number 1")).toHaveText("Updating · 50%");
  await expect(chipOf(page, "AddOn number 3")).toHaveText("Waiting");
  const readsBefore = (await calls(page, "install_state")).length;

  // The first add-on failed to download; the second one is being written.
  await setReply(page, "install_state", ok(viewOf("update_available", ["couldnt_download", "updating", "update_available"])));
  await tick(page, 500);
  await tick(page, 50);
  expect((await calls(page, "install_state")).length).toBe(readsBefore + 1);
  await expect(chipOf(page, "AddOn number 1")).toHaveText("Couldn't download");
  await expect(chipOf(page, "AddOn number 2")).toHaveText("Updating · 10%");
  await expect(chipOf(page, "AddOn number 3")).toHaveText("Waiting");
  await expect(hero(page).sub).toHaveText("2 of 3");

  // A progress that stays on the same add-on reads nothing more.
  await tick(page, 1_000);
  expect((await calls(page, "install_state")).length).toBe(readsBefore + 1);
});

// The running batch's word follows what it does: a try again or a resume updates what
// is there, a first install installs.
test.describe("the word of a running batch", () => {
  const cases: Array<{ name: string; before: Parameters<typeof viewOf>; start: string | null; command: string; word: string }> = [
    {
      name: "a try again of a failed update",
      before: ["install_failed", [["couldnt_write", { failure: { cause: "in_use", code: 0, kept: true } }], "up_to_date"]],
      start: "Try again",
      command: "install_try_again",
      word: "Updating…",
    },
    { name: "the automatic resume", before: ["update_ready", ["update_available", "up_to_date"]], start: null, command: "install_resume", word: "Updating…" },
    { name: "a first install", before: ["ready_install", ["missing", "missing"]], start: "Install 2 AddOns", command: "install_all", word: "Installing…" },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      await openWith(page, viewOf(...c.before), { [c.command]: [{ defer: true }], install_progress: [progress("addon1", 0, 1, 30)] });
      if (c.start !== null) await page.locator("#body .hero").getByRole("button", { name: c.start }).click();
      await expect.poll(async () => (await calls(page, c.command)).length).toBe(1);
      await expect(hero(page).title).toHaveText(c.word);
      await expect(page.locator("#body .hero-buttons .btn.pri")).toHaveText(new RegExp(`^${c.word}`));
      await expect(page.locator("#game-button .pill.runs")).toHaveAttribute("aria-label", new RegExp(`${c.word}$`));
    });
  }
});
