// Settings over the scripted bridge: the six sections, their commands and follow-ups,
// the clipboard and the licences; and the add-on update question.
import type { Page } from "@playwright/test";
import { calls, expect, GAMES, installView, NO_UPDATE, ok, openPage, row, session, setReply, signedInScript, START, test, tick } from "./fixtures";

type Script = ReturnType<typeof signedInScript>;

async function openSection(page: Page, section: string, edit: (s: Script) => void = () => {}): Promise<void> {
  const script = signedInScript();
  edit(script);
  await openPage(page, { script });
  await page.locator("#tabs button[data-tab=settings]").click();
  await page.locator(".set-nav-item", { hasText: section }).click();
  await tick(page, 100);
}

const setRow = (page: Page, title: string) => page.locator(".set-row", { has: page.locator(".set-title").getByText(title, { exact: true }) });

test("the side navigation marks the section shown", async ({ page }) => {
  await openSection(page, "About");
  const nav = page.getByRole("navigation", { name: "Settings" });
  await expect(nav.getByRole("button")).toHaveText(["General", "Updates", "AddOns", "Games", "Account", "About"]);
  await expect(nav.locator("[aria-current=page]")).toHaveText("About");
  await expect(page.locator(".pane-title")).toHaveText("About");
  // Settings keeps its section across tabs.
  await page.locator("#tabs button[data-tab=install]").click();
  await page.locator("#tabs button[data-tab=settings]").click();
  await tick(page, 50);
  await expect(nav.locator("[aria-current=page]")).toHaveText("About");
});

test("no title shows over the section buttons; the navigation's heading keeps it", async ({ page }) => {
  await openSection(page, "Updates");
  // A title on any element around a button would show over the buttons under the pointer.
  const titles = await page.evaluate(() =>
    Array.from(document.querySelectorAll(".set-nav-item"), (b) => {
      for (let e: Element | null = b; e !== null; e = e.parentElement) if (e.hasAttribute("title")) return e.getAttribute("title");
      return null;
    }),
  );
  expect(titles).toEqual([null, null, null, null, null, null]);
  await expect(page.getByRole("navigation", { name: "Settings" }).getByRole("heading", { name: "Settings" })).toHaveAttribute("title", "Settings");
});

test.describe("General", () => {
  test("the close choice shows the stored one and stores a new one", async ({ page }) => {
    await openSection(page, "General", (s) => {
      s["session_state"] = [ok(session("supporter", { onClose: "quit" }))];
      s["on_close_set"] = [{ error: { code: "internal", message: "Something went wrong inside the app. Try again." } }, ok(null)];
    });
    const keep = page.getByRole("radio", { name: /^Keep running/ });
    await expect(page.getByRole("radio", { name: /^Quit/ })).toBeChecked();
    await keep.click();
    await tick(page, 50);
    await expect(page.locator("#notices .notice.warn")).toContainText("Something went wrong inside the app. Try again.");
    // Nothing was stored: the stored choice shows again.
    await expect(page.getByRole("radio", { name: /^Quit/ })).toBeChecked();
    await setReply(page, "session_state", ok(session("supporter", { onClose: "keep" })));
    await keep.click();
    await tick(page, 50);
    await expect(keep).toBeChecked();
    expect((await calls(page, "on_close_set")).map((c) => c.args)).toEqual([{ choice: "keep" }, { choice: "keep" }]);
  });

  test("no stored choice means keep running", async ({ page }) => {
    await openSection(page, "General");
    await expect(page.getByRole("radio", { name: /^Keep running/ })).toBeChecked();
  });
});

test.describe("Updates", () => {
  const statuses = [
    { name: "up to date", update: NO_UPDATE, text: "Version 1.0.0 · Up to date · Checked just now", button: "Check for updates" },
    { name: "a version ready", update: { ...NO_UPDATE, ready: "1.1.0", last: "ready" }, text: "Version 1.0.0 · Version 1.1.0 is ready · Checked just now", button: "Restart to update" },
    { name: "a protected install", update: { ...NO_UPDATE, protected: "1.2.0", last: "protected" }, text: "Version 1.0.0 · Version 1.2.0 is out: it installs once Brenmar UI is in a folder you can write to · Checked just now", button: "Check for updates" },
    { name: "unreachable", update: { ...NO_UPDATE, last: "unreachable" }, text: "Version 1.0.0 · Couldn't check · Checked just now", button: "Check for updates" },
    { name: "not trusted", update: { ...NO_UPDATE, last: "not_trusted" }, text: "Version 1.0.0 · The update couldn't be verified · Checked just now", button: "Check for updates" },
    { name: "never checked", update: { ...NO_UPDATE, last: null, checkedAt: null }, text: "Version 1.0.0", button: "Check for updates" },
  ];
  for (const s of statuses) {
    test(`the app row when ${s.name}`, async ({ page }) => {
      await openSection(page, "Updates", (script) => (script["app_update_state"] = [ok(s.update)]));
      const app = setRow(page, "Brenmar UI");
      await expect(app.locator(".set-sub")).toHaveText(s.text);
      await expect(app.getByRole("button")).toHaveText(s.button);
    });
  }

  test("the last check moves on each minute", async ({ page }) => {
    await openSection(page, "Updates", (s) => (s["app_update_state"] = [ok({ ...NO_UPDATE, checkedAt: START - 30_000 })]));
    const text = setRow(page, "Brenmar UI").locator(".set-sub");
    await expect(text).toHaveText(/Checked just now$/);
    await tick(page, 30_000);
    await expect(text).toHaveText(/Checked 1 minute ago$/);
    await tick(page, 60_000);
    await expect(text).toHaveText(/Checked 2 minutes ago$/);
    // The hour's end is reached in one jump, as after a suspend: the refresh due then
    // runs once, rather than the page's 3,480 one-second polls run one by one.
    await page.clock.fastForward(58 * 60_000);
    await expect(text).toHaveText(/Checked today at 09:59$/);
  });

  test("the setup row tells the release, its date and the beta channel", async ({ page }) => {
    await openSection(page, "Updates", (s) => (s["session_state"] = [ok(session("supporter", { beta: true }))]));
    await expect(setRow(page, "Setup").locator(".set-sub")).toHaveText("Release 42 · Published Mar 4 · Beta setup release");
  });

  const switches = [
    { label: "Get beta setup releases", command: "beta_set", before: false, session: { beta: false } },
    { label: "Install setup updates automatically", command: "auto_update_set", before: true, session: { autoUpdate: true } },
  ];
  for (const s of switches) {
    test(`${s.label} calls ${s.command}, then a forced install read`, async ({ page }) => {
      await openSection(page, "Updates", (script) => {
        script["session_state"] = [ok(session("supporter", s.session))];
        script[s.command] = [{ error: { code: "internal", message: "Something went wrong inside the app. Try again." } }, ok(null)];
      });
      const toggle = page.getByRole("switch", { name: s.label });
      await expect(toggle).toHaveAttribute("aria-checked", String(s.before));
      for (let i = 0; i < 2; i++) {
        const before = (await calls(page)).length;
        await toggle.click();
        await tick(page, 50);
        const after = (await calls(page)).slice(before).map((c) => c.name);
        expect(after.slice(0, 2)).toEqual([s.command, "install_refresh"]);
      }
      expect((await calls(page, s.command)).map((c) => c.args)).toEqual([{ on: !s.before }, { on: !s.before }]);
    });
  }
});

test.describe("About", () => {
  async function stubClipboard(page: Page, fails: boolean): Promise<void> {
    await page.addInitScript((failing) => {
      const copied: string[] = [];
      (window as unknown as { __copied: string[] }).__copied = copied;
      Object.defineProperty(navigator, "clipboard", {
        value: { writeText: (text: string) => (failing ? Promise.reject(new Error("denied")) : (copied.push(text), Promise.resolve())) },
      });
    }, fails);
  }

  test("copy details puts three lines on the clipboard and says Copied for 2.5 s", async ({ page }) => {
    await stubClipboard(page, false);
    await openSection(page, "About", (s) => (s["session_state"] = [ok(session("supporter", { beta: true }))]));
    const copy = setRow(page, "Copy details for support").getByRole("button");
    await expect(copy).toHaveText("Copy");
    await copy.click();
    await tick(page, 10);
    expect(await page.evaluate(() => (window as unknown as { __copied: string[] }).__copied)).toEqual([
      "Brenmar UI 1.0.0\nGame: Retail\nSetup release 42 (beta)",
    ]);
    await expect(copy).toHaveText("Copied");
    await tick(page, 2_480);
    await expect(setRow(page, "Copy details for support").getByRole("button")).toHaveText("Copied");
    await tick(page, 20);
    await expect(setRow(page, "Copy details for support").getByRole("button")).toHaveText("Copy");
  });

  test("without a release the third line says so; a refused copy is the Settings warning", async ({ page }) => {
    await stubClipboard(page, true);
    await openSection(page, "About", (s) => {
      s["install_refresh"] = [ok(installView("retail", 3, { release: null }))];
      s["install_state"] = s["install_refresh"]!;
    });
    await setRow(page, "Copy details for support").getByRole("button").click();
    await tick(page, 10);
    await expect(page.locator("#notices .notice.warn")).toContainText("Couldn't copy. Try again.");
    await expect(setRow(page, "Copy details for support").getByRole("button")).toHaveText("Copy");
  });

  test("the licences dialog loads the licences module and can be scrolled by keyboard", async ({ page }) => {
    const fetched: string[] = [];
    page.on("request", (r) => fetched.push(new URL(r.url()).pathname));
    await openSection(page, "About");
    expect(fetched).not.toContain("/licences.js");
    await setRow(page, "Open-source licences").getByRole("button", { name: "View licences" }).click();
    const dialog = page.getByRole("dialog", { name: "Open-source licences" });
    await expect(dialog).toBeVisible();
    expect(fetched).toContain("/licences.js");
    await expect(dialog.locator(".licence").first()).toBeVisible();
    await expect(dialog.locator(".licences")).toHaveAttribute("tabindex", "0");
    await dialog.getByRole("button", { name: "Close" }).click();
    await expect(dialog).toHaveCount(0);
  });

  test("the maker's site and the version", async ({ page }) => {
    await openSection(page, "About", (s) => (s["open_link"] = [ok(null)]));
    await expect(page.locator(".identity .set-sub")).toHaveText("Version 1.0.0 · Brenmar's World of Warcraft interface, in one click");
    await page.getByRole("button", { name: "brenmar.example" }).click();
    await tick(page, 50);
    expect((await calls(page, "open_link")).map((c) => c.args)).toEqual([{ target: "free_site" }]);
  });
});

test.describe("Account", () => {
  const cases = [
    { state: "admin", line: "Signed in with Brenmar · Admin access, with the Creator", badge: 1 },
    { state: "supporter", line: "Signed in with Brenmar", badge: 0 },
  ];
  for (const c of cases) {
    test(`the ${c.state} account`, async ({ page }) => {
      await openSection(page, "Account", (s) => {
        s["session_state"] = [ok(session(c.state))];
        s["open_link"] = [ok(null)];
        s["sign_out"] = [ok({ warning: null })];
      });
      await expect(page.locator(".identity .set-sub")).toHaveText(c.line);
      await expect(page.locator(".identity .badge")).toHaveCount(c.badge);
      await page.getByRole("button", { name: "Manage on Brenmar" }).click();
      await setRow(page, "Sign out").getByRole("button", { name: "Sign out" }).click();
      await tick(page, 50);
      expect((await calls(page, "open_link")).map((x) => x.args)).toEqual([{ target: "connected_apps" }]);
      expect(await calls(page, "sign_out")).toHaveLength(1);
    });
  }
});

test.describe("Games", () => {
  const KNOWN = {
    games: [
      { id: "retail", name: "Retail", path: "/games/wow/_retail_", backups: "/games/wow/.brenmar-ui/backups", inUse: true, new: false },
      { id: "forever", name: "Forever", path: "/games/wow/_forever_", backups: null, inUse: false, new: true },
    ],
  };

  test("before the first answer, empty, and listed", async ({ page }) => {
    await openSection(page, "Games", (s) => (s["games_state"] = [{ defer: true }]));
    await expect(page.locator(".games-list")).toHaveText("Looking for World of Warcraft…");
    await page.evaluate(() => (window as unknown as { __bridge: { resolve: (n: string, e: unknown) => boolean } }).__bridge.resolve("games_state", { ok: { games: [] } }));
    await tick(page, 50);
    await expect(page.locator(".games-list")).toHaveText("No World of Warcraft installation foundScan for games, or add the game's folder.");
  });

  test("opening the section reads the games, then marks them seen", async ({ page }) => {
    await openSection(page, "Games", (s) => {
      s["games_state"] = [ok(KNOWN)];
      s["games_seen"] = [ok(KNOWN)];
    });
    const names = (await calls(page)).map((c) => c.name).filter((n) => n === "games_state" || n === "games_seen");
    expect(names).toEqual(["games_state", "games_seen"]);
    const blocks = page.locator(".game-block");
    await expect(blocks.nth(0)).toContainText("Retail");
    await expect(blocks.nth(0).locator(".chip")).toHaveText("In use");
    await expect(blocks.nth(0)).toContainText("Backups: /games/wow/.brenmar-ui/backups");
    await expect(blocks.nth(1).locator(".tag.new")).toHaveText("New");
    await expect(blocks.nth(1)).toContainText("No backups yet");
    await expect(blocks.nth(0).getByRole("button", { name: "Use this installation" })).toHaveCount(0);
    await blocks.nth(1).getByRole("button", { name: "More for Forever" }).click();
    await expect(page.getByRole("menuitem")).toHaveText(["Change folder…", "Remove from Brenmar UI"]);
    await page.keyboard.press("Escape");
    await blocks.nth(0).getByRole("button", { name: "More for Retail" }).click();
    await expect(page.getByRole("menuitem")).toHaveText(["Change folder…", "Open backups folder", "Remove from Brenmar UI"]);
  });

  test("a folder that cannot be shown is the Settings warning", async ({ page }) => {
    await openSection(page, "Games", (s) => {
      s["games_state"] = [ok(KNOWN)];
      s["games_seen"] = [ok(KNOWN)];
      s["game_show"] = [{ error: { code: "game_folder_gone", message: "That folder isn't there any more." } }];
    });
    await page.locator(".game-block").nth(1).getByRole("button", { name: "Open folder" }).click();
    await tick(page, 50);
    expect((await calls(page, "game_show")).map((c) => c.args)).toEqual([{ flavor: "forever", act: "folder" }]);
    await expect(page.locator("#notices .notice.warn")).toContainText("That folder isn't there any more.");
  });

  test("removing asks first, then the answer is the list; a refusal is the Settings warning", async ({ page }) => {
    await openSection(page, "Games", (s) => {
      s["games_state"] = [ok(KNOWN)];
      s["games_seen"] = [ok(KNOWN)];
      s["game_remove"] = [{ error: { code: "installing", message: "Wait for the install to finish." } }, ok({ games: [KNOWN.games[0]] })];
    });
    for (let attempt = 0; attempt < 2; attempt++) {
      await page.getByRole("button", { name: "More for Forever" }).click();
      await page.getByRole("menuitem", { name: "Remove from Brenmar UI" }).click();
      const dialog = page.getByRole("alertdialog", { name: "Remove Forever from Brenmar UI?" });
      await expect(dialog).toContainText("Brenmar UI forgets this installation. The game, its AddOns and its backups stay as they are.");
      await expect(dialog.getByRole("button", { name: "Cancel" })).toBeFocused();
      await dialog.getByRole("button", { name: "Remove" }).click();
      await tick(page, 50);
    }
    await expect(page.locator(".game-block")).toHaveCount(1);
    expect((await calls(page, "game_remove")).map((c) => c.args)).toEqual([{ flavor: "forever" }, { flavor: "forever" }]);
  });

  test("using an installation switches to it and reads the games again", async ({ page }) => {
    await openSection(page, "Games", (s) => {
      s["games_state"] = [ok(KNOWN)];
      s["games_seen"] = [ok(KNOWN)];
      s["game_select"] = [ok({ ...GAMES, selected: { id: "forever", name: "Forever" } })];
    });
    const reads = (await calls(page, "games_state")).length;
    await page.getByRole("button", { name: "Use this installation" }).click();
    await tick(page, 100);
    expect((await calls(page, "game_select")).map((c) => c.args)).toEqual([{ flavor: "forever" }]);
    expect((await calls(page, "games_state")).length).toBeGreaterThan(reads);
  });
});

test.describe("AddOns", () => {
  const UPDATES = { options: [{ id: "wowup", name: "WowUp", icon: null }], chosen: "brenmar", mixed: false, ask: false, handed: 0 };
  const UPDATERS = [
    { id: "curseforge", name: "CurseForge", site: "CurseForge", confirmed: true },
    { id: "wowup", name: "WowUp", site: "CurseForge", confirmed: false },
  ];

  test("without a manager the program updates everything", async ({ page }) => {
    await openSection(page, "AddOns");
    await expect(setRow(page, "Who updates third-party AddOns")).toContainText("No AddOn manager was found on this PC, so Brenmar UI updates them.");
  });

  test("each add-on's line and who updates it", async ({ page }) => {
    const view = installView("retail", 0, { updaters: UPDATERS });
    const r = (i: number, status: string, extra: Record<string, unknown>) => ({ ...row(i, status), ...extra });
    view.pack!.addons = [
      r(1, "installed_outside", {}),
      r(2, "up_to_date", { able: ["curseforge", "wowup"] }),
      r(3, "missing", { onDisk: false }),
      r(4, "up_to_date", {}),
      r(5, "will_remove", {}),
      r(6, "up_to_date", { selected: false }),
      r(7, "up_to_date", { key: "removed:7" }),
      r(8, "outside_behind", { able: ["wowup"], updatedBy: "WowUp" }),
    ];
    await openSection(page, "AddOns", (s) => {
      s["addon_updates_state"] = [ok({ ...UPDATES, mixed: true })];
      s["install_refresh"] = [ok(view)];
      s["install_state"] = [ok(view)];
    });
    await expect(setRow(page, "Set all AddOns to")).toContainText("AddOns added later: Brenmar UI Mixed");
    await expect(page.getByRole("radiogroup", { name: "Set all AddOns to" }).getByRole("radio", { checked: true })).toHaveCount(0);
    await expect(page.locator(".each-addon .set-row .set-sub")).toHaveText([
      "Installed outside Brenmar UI: Update leaves it as it is",
      "Has a CurseForge project",
      "Not installed yet: Brenmar UI installs it first",
      "Not on CurseForge: Brenmar UI keeps it",
      "Has a CurseForge project",
    ]);
    await expect(page.locator(".card-items", { hasText: "AddOns" })).toHaveText("Retail · 5 AddOns");
    await expect(page.locator(".each-addon .set-row").nth(0).locator(".set-control")).toHaveCount(0);
    await expect(page.locator(".each-addon .set-row").nth(3).locator(".fixed-updater")).toHaveText("Brenmar UI");
    const chooser = page.getByRole("button", { name: "Who updates AddOn number 8" });
    await expect(chooser).toContainText("WowUp");
    await chooser.click();
    await expect(page.locator(".menu .menu-item")).toHaveText(["Brenmar UI", "WowUp ✓"]);
  });

  test("choosing for all hands the add-ons over and says so", async ({ page }) => {
    await openSection(page, "AddOns", (s) => {
      s["addon_updates_state"] = [ok(UPDATES)];
      s["addon_updates_choose"] = [ok({ ...UPDATES, chosen: "wowup", handed: 3 })];
    });
    await page.getByRole("radiogroup", { name: "Set all AddOns to" }).getByRole("radio", { name: "WowUp" }).check();
    await tick(page, 50);
    expect((await calls(page, "addon_updates_choose")).map((c) => c.args)).toEqual([{ who: "wowup" }]);
    await expect(page.locator("#notices .notice.ok")).toContainText("WowUp now updates 3 AddOns. Nothing was changed. Click Re-Scan in WowUp to see them.");
    await expect(setRow(page, "Set all AddOns to")).toContainText("AddOns added later: WowUp");
  });

  test("taking all add-ons back asks first and reports the failures", async ({ page }) => {
    const view = installView();
    await openSection(page, "AddOns", (s) => {
      s["addon_updates_state"] = [ok({ ...UPDATES, chosen: "wowup", handed: 3 })];
      s["addon_takeover_plan"] = [ok({ count: 3, current: 1, replaced: 2, by: ["WowUp"], name: null })];
      s["addon_take_over"] = [{ defer: true }];
    });
    await page.getByRole("radiogroup", { name: "Set all AddOns to" }).getByRole("radio", { name: "Brenmar UI" }).check();
    const dialog = page.getByRole("dialog", { name: "Let Brenmar UI update 3 AddOns?" });
    await expect(dialog).toContainText("1 is already the right version and is kept as is. 2 will be replaced with Brenmar UI's version, after a backup.");
    await expect(dialog).toContainText("WowUp will still list them: ignore its updates for these, or both apps will update them.");
    await expect(dialog.getByRole("button", { name: "Take over updates" })).toBeFocused();
    await dialog.getByRole("button", { name: "Take over updates" }).click();
    await tick(page, 10);
    await expect(dialog.getByRole("button", { name: "Taking over…" })).toBeDisabled();
    await expect(dialog.getByRole("button", { name: "Cancel" })).toBeDisabled();
    await expect(page.getByRole("radiogroup", { name: "Set all AddOns to" }).getByRole("radio").first()).toBeDisabled();
    const reads = (await calls(page, "addon_updates_state")).length;
    await page.evaluate(
      (install) =>
        (window as unknown as { __bridge: { resolve: (n: string, e: unknown) => boolean } }).__bridge.resolve("addon_take_over", {
          ok: { done: 2, failed: [{ name: "Plater", status: "couldnt_write", failure: { cause: "in_use", code: 32, kept: true } }], install },
        }),
      view,
    );
    await tick(page, 50);
    await expect(dialog).toHaveCount(0);
    await expect(page.locator("#notices .notice.warn")).toContainText(
      "Brenmar UI now updates 2 AddOns. Plater (another program has its files open) couldn't be taken over. Try again from its row.",
    );
    expect((await calls(page, "addon_updates_state")).length).toBeGreaterThan(reads);
    expect((await calls(page, "addon_take_over")).map((c) => c.args)).toEqual([{ addon: "*" }]);
  });
});

test.describe("the add-on update question", () => {
  const ASK = { options: [{ id: "wowup", name: "WowUp", icon: null }], chosen: "brenmar", mixed: false, ask: true, handed: 0 };

  test("closed without a choice it is dismissed once and not asked again", async ({ page }) => {
    const script = signedInScript();
    script["addon_updates_state"] = [ok(ASK)];
    script["addon_updates_dismiss"] = [ok({ ...ASK, ask: false })];
    await openPage(page, { script });
    const dialog = page.getByRole("dialog", { name: "How do you want to keep your AddOns updated?" });
    await expect(dialog.locator(".radio-row")).toHaveText([
      "Brenmar UIInstalls and updates the pack's AddOns for you.",
      "WWowUpBrenmar UI installs what's missing once. WowUp updates the AddOns it has after that.",
    ]);
    await expect(dialog.getByRole("button", { name: "Continue" })).toBeDisabled();
    await page.keyboard.press("Escape");
    await tick(page, 50);
    expect(await calls(page, "addon_updates_dismiss")).toHaveLength(1);
    // A check for updates reads the state again: the question stays asked.
    await page.locator("#tabs button[data-tab=settings]").click();
    await page.locator(".set-nav-item", { hasText: "Updates" }).click();
    await setReply(page, "addon_updates_state", ok(ASK));
    await page.getByRole("button", { name: "Check for updates" }).click();
    await tick(page, 2_000);
    await expect(dialog).toHaveCount(0);
    expect(await calls(page, "addon_updates_dismiss")).toHaveLength(1);
  });

  test("a choice runs the choice for all with a forced refresh", async ({ page }) => {
    const script = signedInScript();
    script["addon_updates_state"] = [ok(ASK)];
    script["addon_updates_choose"] = [ok({ ...ASK, ask: false, chosen: "wowup", handed: 0 })];
    await openPage(page, { script });
    const dialog = page.getByRole("dialog", { name: "How do you want to keep your AddOns updated?" });
    await dialog.getByRole("radio", { name: /WowUp/ }).check();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await tick(page, 50);
    await expect(dialog).toHaveCount(0);
    expect((await calls(page, "addon_updates_choose")).map((c) => c.args)).toEqual([{ who: "wowup" }]);
    expect(await calls(page, "addon_updates_dismiss")).toHaveLength(0);
    await expect(page.locator("#notices .notice.ok")).toContainText("WowUp can't update these AddOns yet, so Brenmar UI keeps them. Nothing was changed.");
  });
});
