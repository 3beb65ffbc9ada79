// The Creator tab over the scripted bridge: loading, the publishing heroes, publishing,
// releases, the link form, the profile form and the content cards.
import type { Page } from "@playwright/test";
import { calls, expect, ok, openPage, resolveCall, session, setReply, signedInScript, test, tick } from "./fixtures";
import { capture, content, creatorReply, NO_CHANGES, publishState } from "./creator_fixtures";

async function openCreator(page: Page, reply: unknown, extra: Record<string, unknown[]> = {}): Promise<void> {
  const script = signedInScript();
  script["session_state"] = [ok(session("admin"))];
  script["creator_local"] = [ok(creatorReply({ pending: true, publish: null }))];
  script["creator_state"] = [ok(reply)];
  script["sections_open"] = [ok({})];
  script["section_remember"] = [ok(null)];
  Object.assign(script, extra);
  await openPage(page, { script });
  await page.locator("#tabs button[data-tab=creator]").click();
  await tick(page, 100);
}

const hero = (page: Page) => page.locator("#body .hero");
const numberTaken = { error: { code: "number_taken", message: "Version 13 was published meanwhile." } };

test.describe("publishing heroes", () => {
  const unmarked = capture({ changes: NO_CHANGES, content: content(false) });
  const cases = [
    {
      name: "marked content without a newest release is ready to publish",
      reply: creatorReply({ publish: publishState({ newest: null, stable: null, beta: null, next: 1 }) }),
      title: "Ready to publish",
      sub: "Version 1",
      buttons: ["Publish"],
    },
    {
      name: "a beta release equal to the stable one is not offered to everyone",
      reply: creatorReply({ captures: [unmarked] }),
      title: "Up to date",
      sub: "Version 12",
      buttons: [],
    },
    {
      name: "a beta release ahead of the stable one is ready to release",
      reply: creatorReply({ captures: [unmarked], publish: publishState({ newest: { number: 13, publishedAt: null }, beta: { number: 13, publishedAt: null }, next: 14 }) }),
      title: "Ready to release",
      sub: "Version 13",
      buttons: ["Release to everyone"],
    },
    {
      name: "a state still to be read shows a publish button that waits",
      reply: creatorReply({ publish: null, pending: true }),
      title: "Ready to publish",
      sub: null,
      buttons: ["Publish"],
      disabled: true,
    },
    {
      name: "no publishing state at all is not available",
      reply: creatorReply({ publish: null, pending: false }),
      title: "Publishing isn't available right now",
      sub: "Brenmar UI can't connect. Try again later.",
      buttons: [],
    },
    {
      name: "an unreachable service is not available",
      reply: creatorReply({ publish: publishState({ unreachable: true, next: 0 }) }),
      title: "Publishing isn't available right now",
      sub: "Brenmar UI can't connect. Try again later.",
      buttons: [],
    },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      // The held pending reply stays until the full state is read: it must not be asked for here.
      await openCreator(page, c.reply, { creator_local: [ok(c.reply)] });
      await expect(hero(page).locator(".hero-title")).toHaveText(c.title);
      if (c.sub !== null) await expect(hero(page).locator(".hero-sub")).toHaveText(c.sub);
      await expect(hero(page).getByRole("button")).toHaveText(c.buttons);
      if (c.disabled) await expect(hero(page).getByRole("button", { name: "Publish" })).toBeDisabled();
    });
  }

  test("publish errors: review again with the message, try again without", async ({ page }) => {
    const failing = { error: { code: "publish_failed", message: "Something else." } };
    await openCreator(page, creatorReply(), { creator_save_pack: [ok({ savedAt: 1, changes: NO_CHANGES })], creator_publish: [numberTaken, failing] });
    await hero(page).getByRole("button", { name: "Publish" }).click();
    await tick(page, 100);
    await expect(hero(page).locator(".hero-title")).toHaveText("Publishing didn't finish");
    await expect(hero(page).getByRole("button")).toHaveText(["Review again"]);
    await expect(page.locator("#notices .notice.warn")).toContainText("Version 13 was published meanwhile.");
    await hero(page).getByRole("button", { name: "Review again" }).click();
    await tick(page, 100);
    await expect(hero(page).locator(".hero-title")).toHaveText("Ready to publish");
    await hero(page).getByRole("button", { name: "Publish" }).click();
    await tick(page, 100);
    await expect(hero(page).getByRole("button")).toHaveText(["Try again"]);
    await expect(page.locator("#notices")).not.toContainText("Something else.");
  });
});

test.describe("publishing", () => {
  test("a capture with changes is saved, then published under the next number", async ({ page }) => {
    await openCreator(page, creatorReply(), { creator_save_pack: [{ defer: true }], creator_publish: [{ defer: true }] });
    await hero(page).getByRole("button", { name: "Publish" }).click();
    await tick(page, 10);
    await expect(hero(page).locator(".hero-title")).toHaveText("Publishing Version 13…");
    await expect(hero(page).locator(".hero-sub")).toHaveText("Keep this window open until it's done.");
    expect((await calls(page, "creator_save_pack")).map((c) => c.args)).toEqual([{ capture: 0 }]);
    expect(await calls(page, "creator_publish")).toHaveLength(0);
    await resolveCall(page, "creator_save_pack", ok({ savedAt: 1, changes: NO_CHANGES }));
    await tick(page, 10);
    expect((await calls(page, "creator_publish")).map((c) => c.args)).toEqual([{ number: 13 }]);
    const loads = (await calls(page, "creator_state")).length;
    await resolveCall(page, "creator_publish", ok({ number: 13, publishedAt: 1, changes: NO_CHANGES }));
    await tick(page, 50);
    expect((await calls(page, "creator_state")).length).toBeGreaterThan(loads);
  });

  test("a failed save stops the publish and is its error", async ({ page }) => {
    await openCreator(page, creatorReply(), {
      creator_save_pack: [{ error: { code: "pack_write_failed", message: "The pack couldn't be saved." } }],
      creator_publish: [ok({ number: 13, publishedAt: 1, changes: NO_CHANGES })],
    });
    await hero(page).getByRole("button", { name: "Publish" }).click();
    await tick(page, 100);
    expect(await calls(page, "creator_publish")).toHaveLength(0);
    await expect(hero(page).locator(".hero-title")).toHaveText("Publishing didn't finish");
    await expect(hero(page).getByRole("button")).toHaveText(["Try again"]);
  });

  test("releasing to everyone asks first, then makes the beta release stable", async ({ page }) => {
    const reply = creatorReply({
      captures: [capture({ changes: NO_CHANGES, content: content(false) })],
      publish: publishState({ newest: { number: 13, publishedAt: null }, beta: { number: 13, publishedAt: null }, next: 14 }),
    });
    await openCreator(page, reply, { creator_make_stable: [{ error: { code: "release_gone", message: "That release is gone." } }, ok(null)] });
    await hero(page).getByRole("button", { name: "Release to everyone" }).click();
    await tick(page, 50);
    const box = page.getByRole("group", { name: "Release Version 13 to everyone?" });
    await expect(box).toContainText("The setup's users see it as an update in their app.");
    await expect(box.getByRole("button")).toHaveText(["Release to everyone", "Cancel"]);
    await box.getByRole("button", { name: "Release to everyone" }).click();
    await tick(page, 100);
    expect((await calls(page, "creator_make_stable")).map((c) => c.args)).toEqual([{ release: 13 }]);
    // A failure keeps the box open and tells why.
    await expect(page.locator("#notices .notice.warn")).toContainText("That release is gone.");
    await box.getByRole("button", { name: "Release to everyone" }).click();
    await tick(page, 100);
    await expect(box).toHaveCount(0);
    await expect(page.locator("#notices")).not.toContainText("That release is gone.");
  });
});

test.describe("loading", () => {
  test("local files first, then the service; a capture without marked content is saved once", async ({ page }) => {
    const unmarked = capture({ content: content(false) });
    await openCreator(page, creatorReply({ captures: [unmarked] }), { creator_save_pack: [ok({ savedAt: 1, changes: NO_CHANGES })] });
    await tick(page, 5_000);
    const names = (await calls(page)).map((c) => c.name).filter((n) => n.startsWith("creator_") || n === "sections_open");
    expect(names.slice(0, 5)).toEqual(["sections_open", "creator_local", "creator_state", "creator_save_pack", "creator_state"]);
    expect((await calls(page, "creator_save_pack")).map((c) => c.args)).toEqual([{ capture: 0 }]);
    expect(await calls(page, "creator_local")).toHaveLength(1);
    expect(await calls(page, "sections_open")).toHaveLength(1);
  });

  test("a failed first load shows as the hero; no capture and no saved pack say what to do", async ({ page }) => {
    await openCreator(page, creatorReply(), {
      creator_local: [{ error: { code: "internal", message: "Couldn't read." } }],
      creator_state: [{ error: { code: "catalog_unreachable", message: "Brenmar can't be reached." } }, ok(creatorReply({ captures: [], savedAt: null }))],
    });
    await expect(hero(page).locator(".hero-title")).toHaveText("Brenmar can't be reached.");
    await tick(page, 5_000);
    await expect(hero(page).locator(".hero-title")).toHaveText("No capture yet");
    await expect(hero(page).locator(".hero-sub")).toHaveText("In game, type /brenc, then Save and Store. It shows up here.");
  });

  test("a game folder that was not found shows the Install screen", async ({ page }) => {
    const missing = { found: false, savedAt: null, captures: [], unchecked: false, publish: null, pending: false };
    await openCreator(page, missing, { creator_local: [ok(missing)] });
    await expect(page.locator("#tabs button[data-tab=creator]")).toHaveAttribute("aria-pressed", "true");
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
  });
});

test.describe("captures and edits", () => {
  test("the capture chooser picks the capture the edits go to", async ({ page }) => {
    const second = capture({ character: "Brun", realm: "Silvermoon", capturedAt: new Date(2027, 2, 1, 8, 30).getTime() });
    await openCreator(page, creatorReply({ captures: [capture(), second], unchecked: true }), { creator_interface: [ok(null)] });
    await expect(page.locator("#notices .notice.warn")).toContainText("Couldn't check AddOns with CurseForge. Try again.");
    const chooser = page.locator("fieldset.chooser");
    await expect(chooser.locator("legend")).toHaveText("Captures were found in more than one account. Choose one:");
    await expect(chooser.locator(".radio-row")).toHaveText(["Ayla, Argent Dawn, today 09:00", "Brun, Silvermoon, Mar 1, 08:30"]);
    await chooser.getByRole("radio", { name: /Brun/ }).check();
    await page.getByRole("button", { name: "More for ElvUI" }).click();
    await page.getByRole("menuitem", { name: "Remove Interface" }).click();
    await tick(page, 50);
    expect((await calls(page, "creator_interface")).map((c) => c.args)).toEqual([{ capture: 1, addon: "g-elvui", on: false }]);
  });

  test("content cards: marks, nested and leftover profiles, rows without actions", async ({ page }) => {
    await openCreator(page, creatorReply());
    const addons = page.getByRole("list", { name: "AddOns" });
    await expect(addons.locator(".crow")).toHaveText([
      "Details! Damage MeterUpdated",
      "BrenmarProfile",
      "ElvUIInterface",
      "Pasted oneProfileNew",
      // Its name is among the capture's unidentified add-ons: "Installed by hand" is not said.
      "OldBars",
      "Bartender4Removed",
      "OrphanPlater",
    ]);
    await expect(addons.locator(".crow.removed")).toHaveText(["Bartender4Removed"]);
    await expect(addons.locator(".crow", { hasText: "Bartender4" }).getByRole("button")).toHaveCount(0);
    await expect(addons.locator(".crow", { hasText: "Brenmar" }).first().getByRole("button")).toHaveCount(0);
    await expect(page.getByRole("list", { name: "Edit Mode" })).toHaveText("Brenmar 1440pFor every screen");
    await expect(page.getByRole("list", { name: "DornwickUI modules" })).toHaveText("ModulesOff: Bags, Chat");
    await expect(page.getByRole("list", { name: "Cooldown Manager" })).toHaveText("Frost raidNew");
    await page.getByRole("button", { name: "More for Pasted one" }).click();
    await expect(page.getByRole("menuitem")).toHaveText(["Replace…", "Remove"]);
  });

  test("the link form keeps its text, focus and selection across refreshes", async ({ page }) => {
    await openCreator(page, creatorReply(), { creator_link: [{ error: { code: "link_folder_missing", message: "x" } }, ok(null)] });
    await page.getByRole("button", { name: "Link", exact: true }).click();
    await tick(page, 50);
    await expect(page.getByText("Link OldBars to its CurseForge project: paste its page, or type its project number.")).toBeVisible();
    const field = page.getByRole("textbox", { name: "OldBars's CurseForge project page or number" });
    await expect(field).toHaveAttribute("placeholder", "CurseForge project page or number");
    await field.fill("https://www.curseforge.com/wow/addons/oldbars");
    await field.evaluate((f: HTMLInputElement) => f.setSelectionRange(4, 9));
    // A changed reply makes the next refresh render the screen anew.
    await setReply(page, "creator_state", ok(creatorReply({ unchecked: true })));
    await tick(page, 5_000);
    await expect(page.locator("#notices .notice.warn")).toContainText("Couldn't check AddOns");
    await expect(field).toHaveValue("https://www.curseforge.com/wow/addons/oldbars");
    await expect(field).toBeFocused();
    expect(await field.evaluate((f: HTMLInputElement) => [f.selectionStart, f.selectionEnd])).toEqual([4, 9]);

    await page.getByRole("button", { name: "Link", exact: true }).click();
    await tick(page, 100);
    await expect(page.getByRole("alert").filter({ hasText: "This CurseForge project doesn't contain OldBars." })).toBeVisible();
    await page.getByRole("button", { name: "Link", exact: true }).click();
    await tick(page, 100);
    expect((await calls(page, "creator_link")).map((c) => c.args)).toEqual([
      { addon: "OldBars", link: "https://www.curseforge.com/wow/addons/oldbars" },
      { addon: "OldBars", link: "https://www.curseforge.com/wow/addons/oldbars" },
    ]);
    await expect(field).toHaveCount(0);
  });

  test("a conflict is settled either way; its failure shows after the card", async ({ page }) => {
    await openCreator(page, creatorReply(), { creator_conflict: [{ error: { code: "curseforge_unreachable", message: "CurseForge can't be reached." } }, ok(null)] });
    await page.getByRole("button", { name: "Keep the link" }).click();
    await tick(page, 100);
    await expect(page.locator("#notices .notice.warn")).toContainText("CurseForge can't be reached.");
    await page.getByRole("button", { name: "Use what CurseForge found" }).click();
    await tick(page, 100);
    expect((await calls(page, "creator_conflict")).map((c) => c.args)).toEqual([
      { addon: "WeakAuras", keepLink: true },
      { addon: "WeakAuras", keepLink: false },
    ]);
  });

  test("a pasted profile of the largest size is sent whole; a refusal stays under the form", async ({ page }) => {
    await openCreator(page, creatorReply(), {
      creator_profile_paste: [{ error: { code: "profile_refused", message: "That profile can't be used." } }, ok(null)],
    });
    await page.getByRole("button", { name: "More for ElvUI" }).click();
    await page.getByRole("menuitem", { name: "Add profile…" }).click();
    await tick(page, 50);
    await expect(page.getByText("Add a ElvUI profile: its name and import string.")).toBeVisible();
    await page.getByRole("textbox", { name: "Profile name" }).fill("Raid");
    const text = page.getByRole("textbox", { name: "Import string" });
    await text.evaluate((t: HTMLTextAreaElement) => {
      t.value = "Q".repeat(1_000_000);
      t.dispatchEvent(new Event("input"));
    });
    await setReply(page, "creator_state", ok(creatorReply({ unchecked: true })));
    await tick(page, 5_000);
    expect(await text.evaluate((t: HTMLTextAreaElement) => t.value.length)).toBe(1_000_000);
    await page.getByRole("button", { name: "Save profile" }).click();
    await tick(page, 100);
    await expect(page.getByRole("alert").filter({ hasText: "That profile can't be used." })).toBeVisible();
    await page.getByRole("button", { name: "Save profile" }).click();
    await tick(page, 100);
    const sent = await page.evaluate(() =>
      (window as unknown as { __bridge: { calls: Array<{ name: string; args: Record<string, unknown> }> } }).__bridge.calls
        .filter((c) => c.name === "creator_profile_paste")
        .map((c) => ({ ...c.args, import: (c.args["import"] as string).length })),
    );
    const args = { capture: 0, addon: "g-elvui", replacing: null, name: "Raid", import: 1_000_000, resolution: null };
    expect(sent).toEqual([args, args]);
    await expect(page.getByRole("textbox", { name: "Import string" })).toHaveCount(0);
  });

  test("a pasted profile is replaced in place or removed after asking", async ({ page }) => {
    await openCreator(page, creatorReply(), {
      creator_profile_paste: [ok(null)],
      creator_profile_remove: [{ error: { code: "profile_missing", message: "That profile is gone." } }, ok(null)],
    });
    await page.getByRole("button", { name: "More for Pasted one" }).click();
    await page.getByRole("menuitem", { name: "Replace…" }).click();
    await tick(page, 50);
    await expect(page.getByText("Replace this ElvUI profile: its name and import string.")).toBeVisible();
    await expect(page.getByRole("textbox", { name: "Profile name" })).toHaveValue("Pasted one");
    await expect(page.getByRole("textbox", { name: "Import string" })).toHaveValue("");
    await page.getByRole("textbox", { name: "Import string" }).fill("AAAA");
    await page.getByRole("button", { name: "Save profile" }).click();
    await tick(page, 100);
    expect((await calls(page, "creator_profile_paste")).map((c) => c.args)).toEqual([
      { capture: 0, addon: "g-elvui", replacing: "p-2", name: "Pasted one", import: "AAAA", resolution: null },
    ]);
    await page.getByRole("button", { name: "More for Pasted one" }).click();
    await page.getByRole("menuitem", { name: "Remove" }).click();
    await tick(page, 50);
    const box = page.getByRole("group", { name: "Remove the pasted profile Pasted one?" });
    await box.getByRole("button", { name: "Remove" }).click();
    await tick(page, 100);
    // The first removal is refused: the box stays with the reason.
    await expect(box.getByRole("alert")).toHaveText("That profile is gone.");
    await box.getByRole("button", { name: "Remove" }).click();
    await tick(page, 100);
    expect((await calls(page, "creator_profile_remove")).map((c) => c.args)).toEqual([
      { capture: 0, profile: "p-2" },
      { capture: 0, profile: "p-2" },
    ]);
    await expect(box).toHaveCount(0);
  });

  test("a refused interface mark is told as a notice", async ({ page }) => {
    await openCreator(page, creatorReply(), { creator_interface: [{ error: { code: "pack_write_failed", message: "The pack couldn't be saved." } }] });
    await page.getByRole("button", { name: "More for Details! Damage Meter" }).click();
    await expect(page.getByRole("menuitem")).toHaveText(["Set as Interface", "Add profile…"]);
    await page.getByRole("menuitem", { name: "Set as Interface" }).click();
    await tick(page, 100);
    expect((await calls(page, "creator_interface")).map((c) => c.args)).toEqual([{ capture: 0, addon: "g-details", on: true }]);
    await expect(page.locator("#notices .notice.warn")).toContainText("The pack couldn't be saved.");
  });
});

test.describe("earlier versions", () => {
  test("remembered open, going back asks first and closes the list", async ({ page }) => {
    await openCreator(page, creatorReply(), { sections_open: [ok({ earlierReleases: true })], creator_make_stable: [ok(null)] });
    const earlier = page.locator(".earlier");
    await expect(earlier.getByRole("button", { name: "Earlier versions" })).toHaveAttribute("aria-expanded", "true");
    await expect(earlier.locator(".crow")).toHaveText(["Version 11 · Feb 27Go back to this version", "Version 10Go back to this version"]);
    await earlier.getByRole("button", { name: "Go back to this version" }).first().click();
    await tick(page, 50);
    const box = page.getByRole("group", { name: "Go back to Version 11?" });
    await expect(box).toContainText("The setup's users see it as an update in their app.");
    await box.getByRole("button", { name: "Go back" }).click();
    await tick(page, 100);
    expect((await calls(page, "creator_make_stable")).map((c) => c.args)).toEqual([{ release: 11 }]);
    expect((await calls(page, "section_remember")).map((c) => c.args)).toEqual([{ section: "earlierReleases", open: false }]);
    await expect(earlier.getByRole("button", { name: "Earlier versions" })).toHaveAttribute("aria-expanded", "false");
    await earlier.getByRole("button", { name: "Earlier versions" }).click();
    await tick(page, 50);
    expect((await calls(page, "section_remember")).map((c) => c.args)).toEqual([
      { section: "earlierReleases", open: false },
      { section: "earlierReleases", open: true },
    ]);
  });
});
