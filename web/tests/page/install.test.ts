// The Install tab's screens by state word: hero title, subtitle and buttons, the bars,
// the foot, and the dialogs the screens open.
import { calls, expect, ok, openPage, session, setReply, signedInScript, test, tick, START } from "./fixtures";
import { openWith, viewOf } from "./install_fixtures";

const heroOf = (page: import("@playwright/test").Page) => ({
  title: page.locator(".hero-title"),
  sub: page.locator(".hero-sub"),
  buttons: page.locator(".hero-buttons .btn"),
});

const screens: Array<{ word: string; view: ReturnType<typeof viewOf>; title: string; sub: string | null; buttons: string[]; centred?: boolean }> = [
  { word: "not_found", view: viewOf("not_found", [], { pack: null }), title: "We couldn't find World of Warcraft.", sub: "Scan for games or choose the folder.", buttons: ["Scan for games", "Choose folder…"], centred: true },
  { word: "update_needed", view: viewOf("update_needed", ["up_to_date"]), title: "Update Brenmar UI to install this version.", sub: "A newer Brenmar UI is needed. It shows here once it's downloaded.", buttons: [], centred: true },
  { word: "no_pack", view: viewOf("no_pack", [], { pack: null }), title: "Nothing to install yet.", sub: null, buttons: [], centred: true },
  { word: "not_ours", view: viewOf("not_ours", ["up_to_date"]), title: "The update didn't finish", sub: "A BrenmarUI folder that isn't Brenmar UI's is in your AddOns. Nothing was changed.", buttons: ["Try again"], centred: true },
  {
    word: "ready_install",
    view: viewOf("ready_install", ["missing", "missing", "manual_install", "installed_outside"], { brenmar: "missing", brenmarVersion: null }),
    title: "Ready to install",
    sub: "3 AddOns to install · 1 installed outside Brenmar UI · 1 needs a manual download",
    buttons: ["Install 3 AddOns"],
  },
  { word: "update_available", view: viewOf("update_available", ["update_available", "will_remove", "up_to_date"]), title: "Updates available", sub: "1 update · 1 AddOn to remove", buttons: ["Update 2 AddOns"] },
  {
    word: "update_available with another manager",
    view: viewOf("update_available", ["update_available", ["outside_behind", { updatedBy: "WowUp" }]]),
    title: "2 AddOn updates available",
    sub: "1 with Brenmar UI · 1 with WowUp",
    buttons: ["Open WowUp", "Update 1 AddOn"],
  },
  {
    word: "install_failed",
    view: viewOf("install_failed", [["couldnt_write", { failure: { cause: "in_use", code: 0, kept: true } }], "up_to_date"]),
    title: "The update didn't finish",
    sub: "Your AddOns were left as they were. Everything else is installed.",
    buttons: ["Try again"],
  },
  {
    word: "install_failed without a write failure",
    view: viewOf("install_failed", ["couldnt_download", "up_to_date"]),
    title: "The update didn't finish",
    sub: "Your AddOns were left as they were. Everything else is installed.",
    buttons: ["Try again"],
  },
  {
    word: "install_failed with a write that was not kept",
    view: viewOf("install_failed", [["couldnt_write", { failure: { cause: "disk_full", code: 0, kept: false } }], "couldnt_download"]),
    title: "The update didn't finish",
    sub: "Everything else is installed.",
    buttons: ["Try again"],
  },
  {
    word: "manual_addons with one page",
    view: viewOf("manual_addons", [["manual_install", { name: "Plater" }], "up_to_date"]),
    title: "One AddOn needs a manual download",
    sub: "Plater isn't available for automatic download. Install it from its page, then check again. Everything else is installed.2 of 3 installed67%",
    buttons: ["Open its page", "Check again"],
  },
  {
    word: "manual_addons with four",
    view: viewOf("manual_addons", ["manual_install", "manual_install", "manual_install", "manual_install"]),
    title: "4 AddOns need a manual download",
    sub: "Download each from its page, then check again. Everything else is installed.1 of 5 installed20%",
    buttons: ["Check again"],
  },
  {
    word: "outside_updates, all with their manager",
    view: viewOf("outside_updates", ["up_to_date", ["outside_behind", { updatedBy: "CurseForge" }]]),
    title: "1 AddOn update available",
    sub: "1 with CurseForge",
    buttons: ["Open CurseForge"],
  },
  {
    word: "outside_updates, installed elsewhere",
    view: viewOf("outside_updates", ["up_to_date", ["outside_behind", { name: "Bagnon", selected: false }]]),
    title: "An update for Bagnon",
    sub: "Brenmar UI is up to date. Update these where you installed them.",
    buttons: [],
  },
  { word: "up_to_date", view: viewOf("up_to_date", ["up_to_date"]), title: "Up to date", sub: "Updates install automatically while Brenmar UI is running.", buttons: [] },
  { word: "up_to_date, by hand", view: viewOf("up_to_date", ["up_to_date"], { automatic: false }), title: "Up to date", sub: null, buttons: [] },
];

test.describe("a screen per state word", () => {
  for (const s of screens) {
    test(s.word, async ({ page }) => {
      await openWith(page, s.view);
      const hero = heroOf(page);
      await expect(hero.title).toHaveText(s.title);
      if (s.sub === null) await expect(hero.sub).toHaveCount(0);
      else await expect(hero.sub).toHaveText(s.sub);
      await expect(hero.buttons).toHaveText(s.buttons);
      await expect(page.locator("#body .content")).toHaveClass(s.centred ? /center/ : /^(?!.*center)/);
      await expect(page.locator(".included")).toHaveCount(s.centred || s.view.pack === null ? 0 : 1);
    });
  }

  test("before the first view: checking the selected game", async ({ page }) => {
    const script = signedInScript();
    script["install_refresh"] = [{ hang: true }];
    await openPage(page, { script });
    await expect(heroOf(page).title).toHaveText("Checking WoW Retail…");
  });

  test("update_needed with a ready app update restarts into it", async ({ page }) => {
    await openWith(page, viewOf("update_needed", []), {
      app_update_state: [ok({ ready: "2.0.0", last: null, checkedAt: null, protected: null, updating: false })],
      app_update_restart: [{ error: { code: "internal", message: "x" } }],
    });
    await expect(heroOf(page).sub).toHaveText("Brenmar UI 2.0.0 is ready.");
    await page.locator(".hero").getByRole("button", { name: "Restart to update" }).click();
    expect(await calls(page, "app_update_restart")).toHaveLength(1);
    // Failures of this restart are not shown on the tab.
    await expect(page.locator("#notices .notice.warn")).toHaveCount(0);
  });
});

test.describe("bars", () => {
  test("failure bars of install_failed: verify, download and one per write failure group", async ({ page }) => {
    const denied = { cause: "denied", code: 5, kept: true };
    await openWith(
      page,
      viewOf(
        "install_failed",
        [
          ["couldnt_verify", { name: "Bartender" }],
          ["couldnt_download", { name: "Details" }],
          ["couldnt_write", { name: "Plater", failure: denied }],
          ["couldnt_write", { name: "WeakAuras", failure: denied }],
          ["couldnt_write", { name: "Bagnon", failure: { cause: "disk_full", code: 0, kept: false } }],
          ["couldnt_write", { name: "Unticked", selected: false, failure: denied }],
        ],
        { drive: null },
      ),
    );
    const bars = page.locator("#notices .notice.bad .text");
    await expect(bars).toHaveText([
      "Bartender couldn't be verified, so nothing was installed.",
      "Details couldn't be downloaded.",
      "Your system didn't let Brenmar UI change the folders of Plater and WeakAuras. Nothing was changed. Check that you can write to it and close programs that may have it open, then Try again.",
      "There isn't enough free space on the game's drive to install Bagnon. Free up space, then Try again.",
    ]);
    await expect(bars.nth(2).locator("b")).toHaveText(["Plater", "WeakAuras"]);
    // A group with a failure that did not keep everything: the short subtitle.
    await expect(heroOf(page).sub).toHaveText("Everything else is installed.");
  });

  test("unchecked, a refused open folder, and Done with what the game needs", async ({ page }) => {
    const view = viewOf("update_available", ["update_available", "up_to_date"], { unchecked: true, toLoad: "reload", apply: true });
    await openWith(page, view, {
      install_open_folder: [{ error: { code: "folder_gone", message: "That folder isn't there anymore." } }, ok(null)],
      install_all: [ok(viewOf("up_to_date", ["up_to_date", "up_to_date"], { toLoad: "reload", apply: true }))],
      install_progress: [ok(null)],
    });
    const notices = page.locator("#notices .notice");
    await expect(notices).toHaveText(["Couldn't check your AddOns for updates with CurseForge. Brenmar UI tries again in a minute."]);
    await page.getByRole("button", { name: "More for AddOn number 2" }).click();
    await page.getByRole("menuitem", { name: "Open folder" }).click();
    await expect(page.locator("#notices .notice.warn", { hasText: "That folder isn't there anymore." })).toHaveCount(1);
    await page.getByRole("button", { name: "More for AddOn number 2" }).click();
    await page.getByRole("menuitem", { name: "Open folder" }).click();
    await expect(page.locator("#notices .notice.warn", { hasText: "That folder" })).toHaveCount(0);

    await setReply(page, "install_refresh", ok(viewOf("up_to_date", ["up_to_date", "up_to_date"], { toLoad: "reload", apply: true })));
    await page.getByRole("button", { name: "Update 1 AddOn" }).click();
    const done = page.locator("#notices .notice.ok");
    await expect(done).toHaveText("Done. Type /reload in game, then type /bren and press Apply in the Brenmar UI window.");
    await expect(done.locator("b")).toHaveText("Done.");
  });
});

test("a whole-pack run that answers with a failed download ends without Done.", async ({ page }) => {
  const failed = viewOf("install_failed", ["up_to_date", ["couldnt_download", { name: "Beta" }], "up_to_date"]);
  await openWith(page, viewOf("update_available", ["update_available", "update_available", "update_available"]), {
    install_all: [ok(failed)],
    install_progress: [ok(null)],
  });
  await setReply(page, "install_refresh", ok(failed));
  await setReply(page, "install_state", ok(failed));
  await page.getByRole("button", { name: "Update 3 AddOns" }).click();
  await expect(heroOf(page).title).toHaveText("The update didn't finish");
  await expect(page.locator("#notices .notice.bad")).toHaveText(["Beta couldn't be downloaded."]);
  await tick(page, 1_000);
  await expect(page.locator("#notices")).not.toContainText("Done.");
});

test.describe("foot", () => {
  test("the last check, automatic updates and the setup's release; the re-check button checks", async ({ page }) => {
    const checkedAt = START - 90 * 60_000;
    await openWith(page, viewOf("up_to_date", ["up_to_date"], { checkedAt }), {
      check_for_updates: [{ defer: true }],
    });
    // The page's own zone (the config's) tells the time.
    const at = await page.evaluate((ms) => new Date(ms).toTimeString().slice(0, 5), checkedAt);
    const foot = page.locator("#foot .foot-part");
    await expect(foot).toHaveText([`Checked for updates today at ${at} · Updates install automatically`, "Setup published Mar 4 · Release 42"]);
    await expect(foot.first().locator("svg.i-circle-check")).toHaveCount(1);
    const recheck = page.locator("#foot").getByRole("button", { name: "Check for updates" });
    await recheck.click();
    await expect(foot.first()).toHaveText("Checking for updates…");
    await expect(foot.first().locator(".spinner")).toHaveCount(1);
    await expect(recheck).toBeDisabled();
    expect(await calls(page, "check_for_updates")).toHaveLength(1);
  });

  test.describe("at 200 % each phrase of the foot stays whole inside the window", () => {
    // The window at 200 % (GDK_DPI_SCALE=2) is a page half as wide with everything twice
    // the size; a text scale of 2 doubles the text alone. A phrase longer than the
    // window's width may take lines, but stays inside it.
    const install = ["Checked for updates today at 10:00", "Updates install automatically", "Setup published Mar 4", "Release 42"];
    const signIn = "Brenmar UI installs and updates the AddOn, recommended AddOns and configuration for you.";
    const scales = [
      { name: "the window at 200 %", size: { width: 550, height: 405 }, text: 1, phrases: install, shot: "foot-200-window.png" },
      { name: "the text at 200 %", size: { width: 1100, height: 720 }, text: 2, phrases: install, shot: "foot-200-text.png" },
      { name: "the sign-in foot, longer than the window", size: { width: 550, height: 405 }, text: 1, phrases: [signIn], signedOut: true, lines: 2 },
    ];
    for (const scale of scales) {
      test(scale.name, async ({ page }) => {
        await page.setViewportSize(scale.size);
        const signedOut = scale.signedOut ? { session_state: [ok(session("signed_out", { account: null }))] } : {};
        await openWith(page, viewOf("up_to_date", ["up_to_date", "up_to_date"]), signedOut);
        // Every font size of the style sheet, in `font` or `font-size`, times the scale.
        await page.evaluate((factor) => {
          const times = (value: string) => value.replace(/(\d*\.?\d+)px/, (_, n: string) => `${Number(n) * factor}px`);
          const scaled = (rules: CSSRuleList) => {
            for (const rule of Array.from(rules)) {
              if (rule instanceof CSSGroupingRule) scaled(rule.cssRules);
              if (!(rule instanceof CSSStyleRule)) continue;
              const font = rule.style.getPropertyValue("font");
              if (/px/.test(font)) rule.style.setProperty("font", times(font));
              else if (rule.style.fontSize.endsWith("px")) rule.style.fontSize = times(rule.style.fontSize);
            }
          };
          for (const sheet of Array.from(document.styleSheets)) scaled(sheet.cssRules);
        }, scale.text);
        await tick(page, 50);
        await page.evaluate(() => document.fonts.ready);
        const placed = await page.evaluate((wanted) => {
          const foot = document.getElementById("foot")!;
          const texts: Text[] = [];
          const walker = document.createTreeWalker(foot, NodeFilter.SHOW_TEXT);
          while (walker.nextNode()) texts.push(walker.currentNode as Text);
          const all = texts.map((t) => t.data).join("");
          // The range of the phrase's characters, over however many text nodes hold it.
          const rangeOf = (at: number, length: number) => {
            const range = document.createRange();
            let offset = 0;
            for (const t of texts) {
              const end = offset + t.data.length;
              if (at >= offset && at <= end) range.setStart(t, at - offset);
              if (at + length >= offset && at + length <= end) {
                range.setEnd(t, at + length - offset);
                break;
              }
              offset = end;
            }
            return range;
          };
          return wanted.map((phrase) => {
            const at = all.indexOf(phrase);
            if (at < 0) return { phrase, lines: 0, inside: false };
            const rects = Array.from(rangeOf(at, phrase.length).getClientRects()).filter((r) => r.width > 0);
            const lines = new Set(rects.map((r) => Math.round(r.bottom))).size;
            const inside = rects.every((r) => r.left >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight);
            return { phrase, lines, inside };
          });
        }, scale.phrases);
        expect(placed).toEqual(scale.phrases.map((phrase) => ({ phrase, lines: scale.lines ?? 1, inside: true })));
        if (scale.shot) await page.screenshot({ path: test.info().outputPath(scale.shot), animations: "disabled" });
      });
    }
  });

  test("a forced read that is slow shows the checking state in the foot, once", async ({ page }) => {
    await openWith(page, viewOf("update_available", ["update_available"], { automatic: false }));
    await setReply(page, "install_refresh", { defer: true });
    await page.locator("#tabs button[data-tab=install]").click();
    await tick(page, 800);
    await expect(page.locator("#foot .foot-part").first()).toHaveText("Checking for updates…");
    await expect(page.locator("#foot")).not.toContainText("Checking for updates…Checking");
  });
});

// A record kept aside is told above whatever the screen shows, with what to do, and
// never once a view no longer has it.
test.describe("the record kept aside", () => {
  const told = "Brenmar UI couldn't read part of its list of the AddOns it installed";
  const cases: Array<{ name: string; view: ReturnType<typeof viewOf>; shown: boolean }> = [
    { name: "a run that kept it aside", view: viewOf("install_failed", ["up_to_date", "installed_outside"], { recordKeptAside: true }), shown: true },
    { name: "with updates to do", view: viewOf("update_available", ["update_available", "installed_outside"], { recordKeptAside: true }), shown: true },
    { name: "a record read whole", view: viewOf("up_to_date", ["up_to_date", "installed_outside"]), shown: false },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      await openWith(page, c.view);
      await expect(page.locator(".included")).toHaveCount(1);
      const bar = page.locator(".bar-note.bad", { hasText: told });
      await expect(bar).toHaveCount(c.shown ? 1 : 0);
      if (c.shown) await expect(bar).toContainText("choose Manage with Brenmar UI in their menu");
    });
  }
});
