// The install queue: one command at a time, progress polling, refusals and the resume.
import { calls, expect, installView, ok, openPage, resolveCall, setReply, signedInScript, test, tick } from "./fixtures";

function pendingView(state = "update_available", packId = "pack-1") {
  const view = installView("retail", 3, { state });
  const pack = view.pack as { id: string; addons: Array<{ status: string }> };
  pack.id = packId;
  pack.addons[1]!.status = "update_available";
  return view;
}

test("one command at a time; a key already running or waiting cannot be added again; progress is read every 500 ms", async ({ page }) => {
  const script = signedInScript();
  script["install_refresh"] = [ok(pendingView())];
  script["install_state"] = [ok(pendingView())];
  script["install_all"] = [{ defer: true }];
  script["install_use_brenmar"] = [ok(installView())];
  script["install_progress"] = [ok({ done: 0, total: 1, key: "addon2", percent: 40 })];
  await openPage(page, { script });
  await page.getByRole("button", { name: "Update 1 AddOn" }).click();
  await expect(page.locator(".hero-title")).toHaveText("Updating…");
  // The whole pack runs: its button cannot be pressed again.
  await expect(page.locator(".hero .btn.pri")).toBeDisabled();

  // Another add-on waits behind it; once queued it offers no way to queue it again.
  const third = page.locator(".row", { hasText: "AddOn number 3" });
  await page.getByRole("button", { name: "More for AddOn number 3" }).click();
  await page.getByRole("menuitem", { name: "Reinstall" }).click();
  await expect(third.locator(".chip")).toHaveText("Waiting");
  await expect(third.getByRole("button", { name: "More for AddOn number 3" })).toHaveCount(0);
  await expect(third.getByRole("button", { name: "Cancel" })).toBeVisible();

  await tick(page, 2_000);
  expect((await calls(page, "install_progress")).length).toBe(4);
  await expect(page.locator(".row", { hasText: "AddOn number 2" }).locator(".chip")).toHaveText("Updating · 40%");

  expect(await resolveCall(page, "install_all", ok(pendingView()))).toBe(true);
  await expect.poll(async () => (await calls(page, "install_use_brenmar")).map((c) => c.args)).toEqual([{ addon: "addon3" }]);
  expect(await calls(page, "install_all")).toHaveLength(1);
  const polled = (await calls(page, "install_progress")).length;
  await tick(page, 2_000);
  expect((await calls(page, "install_progress")).length).toBe(polled);
  await expect(page.locator("#notices")).toContainText("Done.");
});

test("a waiting item can be cancelled", async ({ page }) => {
  const script = signedInScript();
  script["install_all"] = [{ defer: true }];
  script["install_refresh"] = [ok(pendingView())];
  script["install_use_brenmar"] = [ok(installView())];
  script["install_progress"] = [ok(null)];
  await openPage(page, { script });
  await page.getByRole("button", { name: "Update 1 AddOn" }).click();
  await page.getByRole("button", { name: "More for AddOn number 3" }).click();
  await page.getByRole("menuitem", { name: "Reinstall" }).click();
  await page.locator(".row", { hasText: "AddOn number 3" }).getByRole("button", { name: "Cancel" }).click();
  await expect(page.getByRole("button", { name: "More for AddOn number 3" })).toBeVisible();
  await resolveCall(page, "install_all", ok(installView()));
  await tick(page, 100);
  expect(await calls(page, "install_use_brenmar")).toHaveLength(0);
});

const endings = [
  { code: "sign_in_ended", dropsRest: true, line: null },
  { code: "signed_out", dropsRest: true, line: null },
  { code: "disk_full", dropsRest: false, line: "The disk is full." },
];
for (const e of endings) {
  test(`a queued command failing with "${e.code}"`, async ({ page }) => {
    const script = signedInScript();
    script["install_refresh"] = [ok(pendingView())];
    script["install_all"] = [{ defer: true }];
    script["install_use_brenmar"] = [ok(installView())];
    script["install_progress"] = [ok(null)];
    await openPage(page, { script });
    await page.getByRole("button", { name: "Update 1 AddOn" }).click();
    await page.getByRole("button", { name: "More for AddOn number 3" }).click();
    await page.getByRole("menuitem", { name: "Reinstall" }).click();
    await resolveCall(page, "install_all", { error: { code: e.code, message: e.line ?? "Sign in again." } });
    await tick(page, 100);
    expect(await calls(page, "install_use_brenmar")).toHaveLength(e.dropsRest ? 0 : 1);
    if (e.line === null) await expect(page.locator("#notices .notice.bad, #notices .notice.warn")).toHaveCount(0);
    else await expect(page.locator("#notices .notice.bad")).toHaveText(e.line);
    await expect(page.locator("#notices")).not.toContainText("Done.");
  });
}

test("a view waiting for its resume is resumed, but not again after a refusal for the same pack", async ({ page }) => {
  const script = signedInScript();
  script["install_refresh"] = [ok(pendingView("update_ready"))];
  script["install_state"] = [ok(pendingView("update_ready"))];
  script["install_resume"] = [{ error: { code: "game_running", message: "Close the game first." } }];
  script["install_progress"] = [ok(null)];
  await openPage(page, { script });
  await expect.poll(async () => (await calls(page, "install_resume")).length).toBe(1);
  await expect(page.locator("#notices .notice.bad")).toHaveText("Close the game first.");
  await tick(page, 6_000);
  expect(await calls(page, "install_resume")).toHaveLength(1);

  // Another pack: resumed.
  const done = installView();
  (done.pack as { id: string }).id = "pack-2";
  await setReply(page, "install_state", ok(pendingView("update_ready", "pack-2")), ok(done));
  await setReply(page, "install_resume", ok(done));
  await setReply(page, "install_refresh", ok(done));
  await tick(page, 5_000);
  expect(await calls(page, "install_resume")).toHaveLength(2);
  await expect(page.locator("#notices .notice.bad")).toHaveCount(0);
});

test("a refusal's bar goes once a later batch ends well, and the pack is resumed again", async ({ page }) => {
  const script = signedInScript();
  script["install_refresh"] = [ok(pendingView("update_ready"))];
  script["install_state"] = [ok(pendingView("update_ready"))];
  script["install_resume"] = [{ error: { code: "game_running", message: "Close the game first." } }, ok(installView())];
  script["install_one"] = [ok(pendingView("update_ready"))];
  script["install_progress"] = [ok(null)];
  await openPage(page, { script });
  await expect.poll(async () => (await calls(page, "install_resume")).length).toBe(1);
  const refusal = page.locator("#notices .notice.bad");
  await expect(refusal).toHaveText("Close the game first.");

  // The player updates one add-on of the same pack, and that batch ends well.
  await page.locator(".row", { hasText: "AddOn number 2" }).getByRole("button", { name: "Update" }).click();
  await expect.poll(async () => (await calls(page, "install_one")).length).toBe(1);
  await expect(refusal).toHaveCount(0);
  // The pack is no longer held back: its resume runs again, and this time goes through.
  await setReply(page, "install_state", ok(installView()));
  await setReply(page, "install_refresh", ok(installView()));
  await tick(page, 1_500);
  await expect.poll(async () => (await calls(page, "install_resume")).length).toBe(2);
  await expect(refusal).toHaveCount(0);
});
