// The Install tab over the queue: the whole-pack progress label and row percent as
// install_progress answers, and the automatic resume that is not repeated for a view it
// could not clear.
import { calls, expect, ok, resolveCall, setReply, test, tick } from "./fixtures";
import { openWith, viewOf } from "./install_fixtures";

const progress = (key: string, done: number, total: number, percent: number | null) => ok({ key, done, total, percent });

test("the progress label and percent follow install_progress and never go back", async ({ page }) => {
  // The maker's update, two updates and one new add-on: four steps.
  const view = viewOf("update_available", ["update_available", "update_available", "missing"], { brenmar: "update_available", brenmarBuild: 8 });
  await openWith(page, view, {
    install_all: [{ defer: true }],
    install_progress: [progress("brenmarui", 0, 0, null), progress("addon1", 0, 3, 10), progress("addon1", 0, 3, 60)],
  });
  await page.getByRole("button", { name: "Update 4 AddOns" }).click();
  const sub = page.locator(".hero-sub");
  const main = page.locator(".hero-buttons .btn.pri");
  const chipOf = (name: string) => page.locator(".row", { hasText: name }).locator(".chip");
  // Before any progress the label is empty.
  await expect(page.locator(".hero-title")).toHaveText("Updating…");
  await expect(sub).toHaveText("3 updates · 1 new AddOn");
  await expect(main).toHaveText("Updating…");

  await tick(page, 500);
  await expect(sub).toHaveText("1 of 4");
  await expect(main).toHaveText("Updating… 1 of 4");
  await expect(chipOf("Brenmar UI")).toHaveText("Updating…");
  await expect(page.locator(".row.maker .row-progress.sweep")).toHaveCount(1);
  // Rows of the run that have not started wait.
  await expect(chipOf("AddOn number 3")).toHaveText("Waiting");

  await tick(page, 500);
  await expect(sub).toHaveText("2 of 4");
  await expect(chipOf("AddOn number 1")).toHaveText("Updating · 10%");
  await tick(page, 500);
  await expect(chipOf("AddOn number 1")).toHaveText("Updating · 60%");
  await expect(page.locator(".row", { hasText: "AddOn number 1" }).getByRole("progressbar")).toHaveAttribute("aria-valuenow", "60");

  // Two polls in flight; the later one answers first, the earlier one is dropped.
  await setReply(page, "install_progress", { defer: true });
  await tick(page, 1_000);
  expect(await resolveCall(page, "install_progress", progress("addon3", 2, 3, 5), 1)).toBe(true);
  await expect(sub).toHaveText("4 of 4");
  await expect(chipOf("AddOn number 3")).toHaveText("Installing · 5%");
  expect(await resolveCall(page, "install_progress", progress("addon2", 1, 3, 90), 0)).toBe(true);
  await tick(page, 10);
  await expect(sub).toHaveText("4 of 4");
  await expect(chipOf("AddOn number 3")).toHaveText("Installing · 5%");
  await expect(chipOf("AddOn number 2")).not.toContainText("90%");

  const done = viewOf("up_to_date", ["up_to_date", "up_to_date", "up_to_date"]);
  await setReply(page, "install_refresh", ok(done));
  await setReply(page, "install_state", ok(done));
  await resolveCall(page, "install_all", ok(done));
  await expect(page.locator(".hero-title")).toHaveText("Up to date");
});

test("a run of one step shows no label; the busy button counts the batch", async ({ page }) => {
  const view = viewOf("update_available", ["update_available", "up_to_date", "up_to_date"]);
  await openWith(page, view, {
    install_all: [{ defer: true }],
    install_use_brenmar: [{ defer: true }],
    install_progress: [progress("addon1", 0, 1, 50)],
  });
  await page.getByRole("button", { name: "Update 1 AddOn" }).click();
  await tick(page, 500);
  await expect(page.locator(".hero-sub")).toHaveText("1 update");
  await expect(page.locator(".hero-buttons .btn.pri")).toHaveText("Updating…");

  // Two more items wait behind it; once the whole pack is done the next one is 2 of 3.
  for (const n of [2, 3]) {
    await page.getByRole("button", { name: `More for AddOn number ${n}` }).click();
    await page.getByRole("menuitem", { name: "Reinstall" }).click();
  }
  await resolveCall(page, "install_all", ok(view));
  await expect(page.locator(".hero-buttons .btn.pri")).toHaveText("Updating… 2 of 3");
  await resolveCall(page, "install_use_brenmar", ok(view));
  await expect(page.locator(".hero-buttons .btn.pri")).toHaveText("Updating… 3 of 3");
  await resolveCall(page, "install_use_brenmar", ok(view));
  await expect(page.locator(".hero-buttons .btn.pri")).toHaveText("Update 1 AddOn");
});

test.describe("automatic resume", () => {
  // A dropped add-on whose folders cannot be moved: every run ends where it began.
  const stuck = () => viewOf("update_ready", ["up_to_date", ["will_remove", { key: "removed:7" }]]);

  test("a view that the run cannot clear is resumed once, not in a loop", async ({ page }) => {
    await openWith(page, stuck(), { install_resume: [ok(stuck())], install_progress: [ok(null)] });
    await expect.poll(async () => (await calls(page, "install_resume")).length).toBe(1);
    await tick(page, 8_000);
    expect(await calls(page, "install_resume")).toHaveLength(1);

    // A different view arms it again.
    const other = viewOf("update_ready", ["update_available", ["will_remove", { key: "removed:7" }]]);
    await setReply(page, "install_state", ok(other));
    await setReply(page, "install_refresh", ok(other));
    await setReply(page, "install_resume", ok(other));
    await tick(page, 5_000);
    expect(await calls(page, "install_resume")).toHaveLength(2);
    await tick(page, 5_000);
    expect(await calls(page, "install_resume")).toHaveLength(2);
  });

  test("a user's install command arms it again for the same view", async ({ page }) => {
    await openWith(page, stuck(), { install_resume: [ok(stuck())], install_all: [ok(stuck())], install_progress: [ok(null)] });
    await expect.poll(async () => (await calls(page, "install_resume")).length).toBe(1);
    await tick(page, 3_000);
    await page.getByRole("button", { name: "Update 1 AddOn" }).click();
    await expect.poll(async () => (await calls(page, "install_all")).length).toBe(1);
    await tick(page, 3_000);
    expect(await calls(page, "install_resume")).toHaveLength(2);
    await tick(page, 5_000);
    expect(await calls(page, "install_resume")).toHaveLength(2);
  });
});
