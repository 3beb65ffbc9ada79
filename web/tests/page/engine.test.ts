// The engine over the scripted bridge and the page's fake clock.
import {
  calls,
  expect,
  GAMES,
  installView,
  NO_ADDON_UPDATES,
  NO_UPDATE,
  ok,
  openPage,
  resolveCall,
  session,
  setReply,
  signedInScript,
  test,
  tick,
} from "./fixtures";

import type { Behaviour } from "./fake_bridge";
import type { Page } from "@playwright/test";

const START_FAILURE = "The app could not read its own build information.";

test.describe("start", () => {
  const failures = [
    { name: "an error", reply: { error: { code: "internal", message: "x" } } },
    { name: "a refusal", reply: { reject: "Command app_info not allowed by ACL" } },
    { name: "a reply of the wrong shape", reply: ok({ version: 3 }) },
    { name: "no answer", reply: { hang: true as const } },
  ];
  for (const failure of failures) {
    test(`app_info with ${failure.name} shows only the start failure`, async ({ page }) => {
      const script = signedInScript();
      script["app_info"] = [failure.reply];
      await openPage(page, { script });
      await tick(page, 10_000);
      await expect(page.locator("#body")).toHaveText(START_FAILURE);
      await tick(page, 5_000);
      expect(await calls(page, "session_state")).toHaveLength(0);
      expect(await calls(page, "window_asks")).toHaveLength(0);
      await expect(page.locator("#nav")).toBeHidden();
    });
  }

  test("shows the environment label, asks the window state once and renders the signed-in frame", async ({ page }) => {
    const script = signedInScript();
    script["app_info"] = [ok({ name: "Brenmar UI", version: "1.0.0", environment: "staging", environmentLabel: "Staging" })];
    await openPage(page, { script });
    await expect(page.locator("#env")).toHaveText("Staging");
    await expect(page.locator("#env")).toBeVisible();
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveText(["AddOn number 1", "AddOn number 2", "AddOn number 3"]);
    await expect(page.locator("#tabs button[data-tab=install]")).toHaveAttribute("aria-pressed", "true");
    await expect(page.locator("#tabs button[data-tab=creator]")).toBeHidden();
    expect((await calls(page, "window_control")).map((c) => c.args)).toEqual([{ act: "state" }]);
    // The first pack seen brings its icons once.
    expect(await calls(page, "install_icons")).toHaveLength(1);
  });
});

test.describe("bad input never leaves the page blank", () => {
  const cases = [
    { name: "a session reply of the wrong shape", reply: ok({ state: 5 }) },
    { name: "a session read that never answers", reply: { hang: true as const } },
    { name: "an envelope that is not one", reply: { raw: "<html>" } },
  ];
  for (const c of cases) {
    test(`${c.name} shows the general error`, async ({ page }) => {
      const script = signedInScript();
      script["session_state"] = [c.reply];
      await openPage(page, { script });
      await tick(page, 10_000);
      await expect(page.locator("#notices .notice.warn")).toContainText("Something went wrong. Try again.");
    });
  }

  test("local storage that throws on every use leaves the page working", async ({ page }) => {
    await page.addInitScript(() => {
      Object.defineProperty(window, "localStorage", {
        get() {
          throw new DOMException("denied", "SecurityError");
        },
      });
    });
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
  });

  test("a stored view of the wrong game or shape is never shown", async ({ page }) => {
    await page.addInitScript(() => {
      localStorage.setItem("brenmar-ui.list.retail", "{broken");
    });
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    const stored = await page.evaluate(() => localStorage.getItem("brenmar-ui.list.retail"));
    expect(JSON.parse(stored ?? "null")).toMatchObject({ game: "retail" });
  });
});

test.describe("refresh loop", () => {
  test("polls every second and reads the install state again after 4 s", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    await tick(page, 100);
    const before = (await calls(page, "window_asks")).length;
    await tick(page, 5_000);
    const after = await calls(page);
    expect(after.filter((c) => c.name === "window_asks").length - before).toBe(5);
    // The forced reads at start (the second after the icons of the first pack), then
    // one unforced read once 4 s have passed.
    expect(after.filter((c) => c.name === "install_refresh")).toHaveLength(2);
    expect(after.filter((c) => c.name === "install_state").map((c) => c.args)).toEqual([{ rescan: false }]);
  });

  test("a hidden window polls once a minute; shown again, it refreshes at once and every second", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    const setHidden = (hidden: boolean) =>
      page.evaluate((h) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
        document.dispatchEvent(new Event("visibilitychange"));
      }, hidden);
    const count = async (name: string) => (await calls(page, name)).length;
    await setHidden(true);
    const hiddenAt = await count("window_asks");
    const refreshes = await count("install_refresh");
    const reads = await count("install_state");
    await tick(page, 59_000);
    expect(await count("window_asks")).toBe(hiddenAt);
    await tick(page, 1_000);
    expect(await count("window_asks")).toBe(hiddenAt + 1);
    expect(await count("install_state")).toBe(reads + 1);
    await setHidden(false);
    await tick(page, 10);
    expect(await count("window_asks")).toBe(hiddenAt + 2);
    expect(await count("install_refresh")).toBe(refreshes + 1);
    await tick(page, 3_000);
    expect(await count("window_asks")).toBe(hiddenAt + 5);
  });

  test("unchanged answers leave the document and local storage alone; a changed view is written once", async ({ page }) => {
    await page.addInitScript(() => {
      const seen = window as unknown as { __stored: string[] };
      seen.__stored = [];
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key: string, value: string) {
        seen.__stored.push(key);
        setItem.call(this, key, value);
      };
    });
    const stored = () => page.evaluate(() => (window as unknown as { __stored: string[] }).__stored);
    const changes = () => page.evaluate(() => (window as unknown as { __changes: number }).__changes);
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    await tick(page, 1_000);
    await page.evaluate(() => {
      const seen = window as unknown as { __stored: string[]; __changes: number };
      seen.__stored = [];
      seen.__changes = 0;
      new MutationObserver((records) => (seen.__changes += records.length)).observe(document, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
    });
    const readsBefore = (await calls(page, "install_state")).length;
    await tick(page, 10_000);
    expect((await calls(page, "install_state")).length - readsBefore).toBeGreaterThanOrEqual(2);
    expect(await changes()).toBe(0);
    expect(await stored()).toEqual([]);

    await setReply(page, "install_state", ok(installView("retail", 2)));
    await tick(page, 5_000);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(2);
    expect(await changes()).toBeGreaterThan(0);
    expect(await stored()).toEqual(["brenmar-ui.list.retail"]);
    const kept = await page.evaluate(() => localStorage.getItem("brenmar-ui.list.retail"));
    expect(JSON.parse(kept ?? "null")).toEqual(installView("retail", 2));
  });

  test("reads that hand again the value they gave before turn no install view into text again", async ({ page }) => {
    // The window's bridge hands an unchanged answer as the value it gave before: each
    // read here hands one value, equal to the view of the forced read that is shown.
    const script = signedInScript();
    script["install_state"] = [{ raw: { ok: installView() } }];
    await page.addInitScript(() => {
      const seen = window as unknown as { __viewTexts: number };
      seen.__viewTexts = 0;
      const stringify = JSON.stringify;
      JSON.stringify = function (value: unknown, ...rest: unknown[]): string {
        if (typeof value === "object" && value !== null && "pack" in value && "game" in value) seen.__viewTexts += 1;
        return (stringify as (...args: unknown[]) => string).call(JSON, value, ...rest);
      } as typeof JSON.stringify;
    });
    const viewTexts = () => page.evaluate(() => (window as unknown as { __viewTexts: number }).__viewTexts);
    await openPage(page, { script });
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    await tick(page, 5_000);
    const before = { texts: await viewTexts(), reads: (await calls(page, "install_state")).length };
    await tick(page, 20_000);
    expect((await calls(page, "install_state")).length - before.reads).toBeGreaterThanOrEqual(4);
    expect((await viewTexts()) - before.texts).toBe(0);
  });

  test("the four polls leave together, and a question word acts even when another poll fails", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    await setReply(page, "window_asks", { defer: true });
    const before = (await calls(page)).length;
    await tick(page, 1_000);
    const sent = (await calls(page)).slice(before).map((c) => c.name);
    expect(sent).toEqual(["window_asks", "app_update_state", "session_state", "game_list"]);

    await setReply(page, "window_asks", ok("close"), ok(null));
    await setReply(page, "app_update_state", { reject: "Command app_update_state not found" });
    await tick(page, 1_000);
    await expect(page.getByRole("dialog", { name: "Close Brenmar UI?" })).toBeVisible();
  });

  test("the add-on updates state is read once it is held, and again by a check for updates", async ({ page }) => {
    const script = signedInScript();
    script["addon_updates_state"] = [{ reject: "Command addon_updates_state not found" }, ok(NO_ADDON_UPDATES)];
    await openPage(page, { script });
    await tick(page, 5_000);
    // The first read failed: read again at the next refresh, then held.
    expect(await calls(page, "addon_updates_state")).toHaveLength(2);
    await page.locator("#tabs button[data-tab=settings]").click();
    await page.locator(".set-nav-item", { hasText: "Updates" }).click();
    await page.getByRole("button", { name: "Check for updates" }).click();
    await expect.poll(async () => (await calls(page, "addon_updates_state")).length).toBe(3);
  });

  test("a refresh that started earlier never renders over one that started later", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".account-name")).toHaveText("Ayla");
    await setReply(page, "session_state", { defer: true });
    await tick(page, 1_000); // refresh A waits for its session
    await tick(page, 1_000); // refresh B waits too
    const newer = session("supporter", { account: { login: "b", displayName: "Newer", avatar: null } });
    const older = session("supporter", { account: { login: "a", displayName: "Older", avatar: null } });
    expect(await resolveCall(page, "session_state", ok(newer), 1)).toBe(true);
    await expect(page.locator(".account-name")).toHaveText("Newer");
    expect(await resolveCall(page, "session_state", ok(older), 0)).toBe(true);
    await tick(page, 10);
    await expect(page.locator(".account-name")).toHaveText("Newer");
  });

  test("an install answer for another game is dropped, one for the game shown is taken", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name").first()).toHaveText("AddOn number 1");
    const other = installView("forever", 1);
    (other.pack as { addons: Array<{ name: string }> }).addons[0]!.name = "Other game's AddOn";
    await setReply(page, "install_state", ok(other));
    await tick(page, 5_000);
    expect((await calls(page, "install_state")).length).toBeGreaterThan(0);
    await expect(page.locator(".row:not(.maker) .row-name").first()).toHaveText("AddOn number 1");

    const same = installView("retail", 1);
    (same.pack as { addons: Array<{ name: string }> }).addons[0]!.name = "Renamed AddOn";
    await setReply(page, "install_state", ok(same));
    await tick(page, 5_000);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveText(["Renamed AddOn"]);
  });

  test("an older install read that answers last is dropped", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    await setReply(page, "install_state", { defer: true });
    await tick(page, 5_000); // read 1 waits
    await tick(page, 5_000); // read 2 waits
    expect(await resolveCall(page, "install_state", ok(installView("retail", 2)), 1)).toBe(true);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(2);
    expect(await resolveCall(page, "install_state", ok(installView("retail", 5)), 0)).toBe(true);
    await tick(page, 10);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(2);
  });

  test("a forced read that takes over 700 ms shows the checking spinner in the foot", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    await setReply(page, "install_refresh", { defer: true });
    await page.locator("#tabs button[data-tab=install]").click();
    await tick(page, 650);
    await expect(page.locator("#foot")).not.toContainText("Checking for updates…");
    await tick(page, 100);
    await expect(page.locator("#foot")).toContainText("Checking for updates…");
    await resolveCall(page, "install_refresh", ok(installView()));
    await expect(page.locator("#foot")).not.toContainText("Checking for updates…");
    // Asking for the Install tab asks for a rescan with the next unforced read.
    await setReply(page, "install_state", ok(installView()));
    await tick(page, 5_000);
    expect((await calls(page, "install_state"))[0]?.args).toEqual({ rescan: true });
  });

  test("while an update installs only the updating screen shows", async ({ page }) => {
    const script = signedInScript();
    script["app_update_state"] = [ok({ ...NO_UPDATE, updating: true })];
    await openPage(page, { script });
    await expect(page.locator(".hero-title")).toHaveText("Updating Brenmar UI…");
    await expect(page.locator(".hero-sub")).toHaveText("This takes a moment.");
    await expect(page.locator("#nav")).toBeHidden();
    expect(await calls(page, "install_refresh")).toHaveLength(0);
  });
});

test.describe("check for updates", () => {
  const cases = [
    { name: "updates on Settings", tab: "settings", app: NO_UPDATE, state: "update_available", line: "Updates available." },
    { name: "update ready on Settings", tab: "settings", app: NO_UPDATE, state: "update_ready", line: "Updates available." },
    { name: "nothing new", tab: "settings", app: NO_UPDATE, state: "up_to_date", line: "You're up to date." },
    { name: "an app update", tab: "install", app: { ...NO_UPDATE, ready: "1.2.3" }, state: "up_to_date", line: "Brenmar UI 1.2.3 is ready. Restart to update." },
    { name: "updates on Install", tab: "install", app: NO_UPDATE, state: "update_available", line: null },
  ];
  for (const c of cases) {
    test(`"check" from window_asks: ${c.name}`, async ({ page }) => {
      await openPage(page);
      await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
      if (c.tab === "settings") {
        await page.locator("#tabs button[data-tab=settings]").click();
        await expect(page.locator(".content.sets")).toBeVisible();
      }
      await setReply(page, "check_for_updates", { defer: true });
      await setReply(page, "window_asks", ok("check"), ok(null));
      await tick(page, 1_000);
      await expect(page.locator("#notices")).toContainText("Checking for updates…");
      await expect(page.locator("#notices .notice .spinner")).toHaveCount(1);
      await resolveCall(page, "check_for_updates", ok({ app: c.app, install: installView("retail", 3, { state: c.state }) }));
      if (c.line === null) {
        await expect(page.locator("#notices .notice.info")).toHaveCount(0);
      } else {
        await expect(page.locator("#notices .notice.info")).toHaveText(c.line);
      }
      expect(await calls(page, "check_for_updates")).toHaveLength(1);
    });
  }

  test("a failed check drops the information line and shows the error", async ({ page }) => {
    const script = signedInScript();
    script["window_asks"] = [ok("check"), ok(null)];
    script["check_for_updates"] = [{ error: { code: "service_unreachable", message: "The Brenmar service can't be reached." } }];
    await openPage(page, { script });
    await expect(page.locator("#notices .notice.warn")).toHaveText("The Brenmar service can't be reached.");
    await expect(page.locator("#notices")).not.toContainText("Checking for updates…");
  });
});

test.describe("notices", () => {
  async function upToDateNotice(page: import("@playwright/test").Page) {
    await openPage(page);
    await page.locator("#tabs button[data-tab=settings]").click();
    await page.locator(".set-nav-item", { hasText: "Updates" }).click();
    await page.getByRole("button", { name: "Check for updates" }).click();
    const notice = page.locator("#notices .notice.info", { hasText: "You're up to date." });
    await expect(notice).toBeVisible();
    return notice;
  }

  test("a transient notice goes 6 s after it appeared", async ({ page }) => {
    const notice = await upToDateNotice(page);
    await expect(notice).toHaveAttribute("title", "You're up to date.");
    await tick(page, 5_900);
    await expect(notice).toBeVisible();
    await tick(page, 200);
    await expect(notice).toHaveCount(0);
    // The line is still set: the notice does not come back at the next renders.
    await tick(page, 3_000);
    await expect(notice).toHaveCount(0);
  });

  test("hovered for 10 s and left, it goes after the time that was left", async ({ page }) => {
    const notice = await upToDateNotice(page);
    await tick(page, 2_000);
    await notice.hover();
    await tick(page, 10_000);
    await expect(notice).toBeVisible();
    await page.mouse.move(5, 300);
    await tick(page, 3_900);
    await expect(notice).toBeVisible();
    await tick(page, 200);
    await expect(notice).toHaveCount(0);
  });

  test("an error and a warning without a button outlast the 6 s of a transient notice", async ({ page }) => {
    const script = signedInScript();
    script["install_refresh"] = [ok(installView("retail", 3, { state: "update_available" }))];
    script["install_all"] = [{ error: { code: "disk_full", message: "The disk is full." } }];
    script["install_progress"] = [ok(null)];
    script["session_state"] = [ok(session("supporter", { notice: { code: "credential_store_unavailable", message: "Your sign-in can't be kept." } }))];
    await openPage(page, { script });
    await page.locator(".hero-buttons .btn.pri").click();
    const bad = page.locator("#notices .notice.bad", { hasText: "The disk is full." });
    const warn = page.locator("#notices .notice.warn", { hasText: "Your sign-in can't be kept." });
    await expect(bad).toBeVisible();
    await expect(bad.locator("button")).toHaveText([""]);
    await expect(bad.locator(".life")).toHaveCount(0);
    await tick(page, 7_000);
    await expect(bad).toBeVisible();
    await expect(warn).toBeVisible();
  });

  test("a closed notice stays closed while it stays on the tab", async ({ page }) => {
    const script = signedInScript();
    script["session_state"] = [ok(session("supporter", { notice: { code: "credential_store_unavailable", message: "Your sign-in can't be kept." } }))];
    await openPage(page, { script });
    const notice = page.locator("#notices .notice.warn", { hasText: "Your sign-in can't be kept." });
    await expect(notice).toBeVisible();
    await notice.getByRole("button", { name: "Close" }).click();
    await expect(notice).toHaveCount(0);
    await tick(page, 3_000);
    await expect(notice).toHaveCount(0);
  });
});

test.describe("self-update banner", () => {
  test("closed for 1.2.3 it stays hidden until another version is ready", async ({ page }) => {
    const script = signedInScript();
    script["app_update_state"] = [ok({ ...NO_UPDATE, ready: "1.2.3" })];
    await openPage(page, { script });
    const banner = page.locator("#notices .notice").first();
    await expect(banner).toContainText("Brenmar UI 1.2.3 is ready");
    await expect(banner.getByRole("button", { name: "Restart to update" })).toBeVisible();
    await banner.getByRole("button", { name: "Close" }).click();
    await expect(page.locator("#notices")).not.toContainText("1.2.3");
    await tick(page, 5_000);
    await expect(page.locator("#notices")).not.toContainText("1.2.3");
    // The page renders again after the close, for a new view and for a tab and back:
    // the banner stays closed through every render.
    await setReply(page, "install_state", ok(installView("retail", 4)));
    await tick(page, 5_000);
    await expect(page.locator(".row:not(.maker)")).toHaveCount(4);
    await expect(page.locator("#notices")).not.toContainText("1.2.3");
    for (const tab of ["settings", "install"]) {
      await page.locator(`#tabs button[data-tab=${tab}]`).click();
      await tick(page, 50);
      await expect(page.locator("#notices")).not.toContainText("1.2.3");
    }

    await setReply(page, "app_update_state", ok({ ...NO_UPDATE, ready: "1.2.4" }));
    await tick(page, 1_000);
    await expect(page.locator("#notices .notice").first()).toContainText("Brenmar UI 1.2.4 is ready");
  });

  test("a folder it can't write to asks for a folder the player can write to, and links to the new version", async ({ page }) => {
    const script = signedInScript();
    script["app_update_state"] = [ok({ ...NO_UPDATE, protected: "2.0.0", last: "protected" })];
    script["open_link"] = [ok(null)];
    await openPage(page, { script });
    const banner = page.locator("#notices .notice.warn").first();
    await expect(banner).toContainText(
      "Brenmar UI is in a folder it can't write to, so it can't update itself. Move it to a folder you can write to: your AddOns and setup stay.",
    );
    // No installer on this system: nothing speaks of one.
    await expect(page.locator("#notices")).not.toContainText(/[Ii]nstaller|[Rr]einstall/);
    await banner.getByRole("button", { name: "Download the new version" }).click();
    await expect.poll(async () => (await calls(page, "open_link")).map((c) => c.args)).toEqual([{ target: "installer" }]);
  });

  test("a failed restart shows the error line", async ({ page }) => {
    const script = signedInScript();
    script["app_update_state"] = [ok({ ...NO_UPDATE, ready: "1.2.3" })];
    script["app_update_restart"] = [{ error: { code: "update_failed", message: "The update could not be installed." } }];
    await openPage(page, { script });
    await page.getByRole("button", { name: "Restart to update" }).click();
    await expect(page.locator("#notices .notice.warn")).toContainText("The update could not be installed.");
  });
});

test.describe("window", () => {
  test("the maximize glyph flips only when the state answers", async ({ page }) => {
    await openPage(page);
    const maximize = page.locator("#maximize");
    await expect(maximize).toHaveAttribute("aria-label", "Maximize");
    await setReply(page, "window_control", { defer: true });
    await page.setViewportSize({ width: 1200, height: 800 });
    await tick(page, 50);
    await expect(maximize).toHaveAttribute("aria-label", "Maximize");
    await expect.poll(() => resolveCall(page, "window_control", ok(true))).toBe(true);
    await expect(maximize).toHaveAttribute("aria-label", "Restore");
    await expect(maximize).toHaveAttribute("title", "Restore");
  });

  test("buttons and presses on the header send their acts", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    await page.locator("#minimize").click();
    await page.locator("#maximize").click();
    await page.locator(".drag-space").click();
    await page.locator(".drag-space").dblclick();
    await page.locator("#tabs button[data-tab=settings]").click(); // a button: no drag
    await page.locator("#nav").click({ position: { x: 400, y: 20 } });
    const acts = (await calls(page, "window_control")).map((c) => c.args["act"]).filter((a) => a !== "state");
    expect(acts).toEqual(["minimize", "toggle_maximize", "drag", "drag", "toggle_maximize", "drag"]);
  });

  const closes = [
    { outcome: "ask", title: "Close Brenmar UI?" },
    { outcome: "busy", title: "An install is running" },
  ];
  for (const c of closes) {
    test(`the close button with "${c.outcome}" opens its dialog`, async ({ page }) => {
      const script = signedInScript();
      script["window_close"] = [ok(c.outcome)];
      await openPage(page, { script });
      await page.locator("#close").click();
      await expect(page.getByRole(c.outcome === "busy" ? "alertdialog" : "dialog", { name: c.title })).toBeVisible();
    });
  }

  test.describe("the header stays live above every dialog", () => {
    const pending = () => {
      const view = installView("retail", 3, { state: "update_available" });
      (view.pack as { addons: Array<{ status: string }> }).addons[0]!.status = "update_available";
      return view;
    };
    // Each dialog as a player meets it.
    const dialogs: Array<{ name: string; role: "dialog" | "alertdialog"; title: string; script: Record<string, Behaviour[]>; open: (page: Page) => Promise<void> }> = [
      {
        name: "finish setting up in game",
        role: "dialog",
        title: "Finish setting up in game",
        script: { install_all: [ok(installView("retail", 3, { setup: true }))], install_progress: [ok(null)] },
        open: (page) => page.getByRole("button", { name: "Update 1 AddOn" }).click(),
      },
      {
        name: "the add-on update question at first sign-in",
        role: "dialog",
        title: "How do you want to keep your AddOns updated?",
        script: { addon_updates_state: [ok({ ...NO_ADDON_UPDATES, options: [{ id: "wowup", name: "WowUp", icon: null }], ask: true })] },
        open: async () => {},
      },
      {
        name: "an uninstall",
        role: "alertdialog",
        title: "Uninstall AddOn number 2?",
        script: {},
        open: async (page) => {
          await page.getByRole("button", { name: "More for AddOn number 2" }).click();
          await page.getByRole("menuitem", { name: "Uninstall…" }).click();
        },
      },
    ];
    for (const d of dialogs) {
      test(d.name, async ({ page }) => {
        const script = {
          ...signedInScript(),
          install_refresh: [ok(pending())],
          install_state: [ok(pending())],
          window_close: [ok("ask")],
          window_close_choose: [ok("hidden")],
          ...d.script,
        };
        await openPage(page, { script });
        await d.open(page);
        const dialog = page.getByRole(d.role, { name: d.title });
        await expect(dialog).toBeVisible();
        // Pressed where they show, as a pointer does, whatever lies over them.
        const centre = async (selector: string) => {
          const box = (await page.locator(selector).boundingBox())!;
          return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        };
        for (const selector of ["#minimize", "#maximize", ".drag-space"]) {
          const at = await centre(selector);
          await page.mouse.click(at.x, at.y);
        }
        const acts = (await calls(page, "window_control")).map((c) => c.args["act"]).filter((a) => a !== "state");
        expect(acts).toEqual(["minimize", "toggle_maximize", "drag"]);
        await expect(dialog).toBeVisible();

        // The close button follows the close rules: here it asks, above the dialog.
        const close = await centre("#close");
        await page.mouse.click(close.x, close.y);
        const ask = page.getByRole("dialog", { name: "Close Brenmar UI?" });
        await expect(ask).toBeVisible();
        expect(await calls(page, "window_close")).toHaveLength(1);
        await page.screenshot({ path: test.info().outputPath("dialog-under-header.png"), animations: "disabled" });
        await ask.getByRole("button", { name: "Keep running" }).click();
        await expect(ask).toHaveCount(0);
        await expect(dialog).toBeVisible();
      });
    }
  });

  test("the close dialog sends the choice and whether to remember it; busy opens the busy dialog", async ({ page }) => {
    const script = signedInScript();
    script["window_asks"] = [ok("close"), ok(null)];
    script["window_close_choose"] = [ok("busy")];
    script["quit_when_done"] = [ok(null)];
    await openPage(page, { script });
    const dialog = page.getByRole("dialog", { name: "Close Brenmar UI?" });
    await expect(dialog).toBeVisible();
    await expect(dialog.getByRole("button", { name: "Keep running" })).toBeFocused();
    await expect(dialog.getByRole("checkbox", { name: "Remember my choice" })).toBeChecked();
    await dialog.getByRole("checkbox", { name: "Remember my choice" }).uncheck();
    await dialog.getByRole("button", { name: "Quit" }).click();
    await expect(dialog).toHaveCount(0);
    expect((await calls(page, "window_close_choose")).map((c) => c.args)).toEqual([{ choice: "quit", remember: false }]);
    const busy = page.getByRole("alertdialog", { name: "An install is running" });
    await expect(busy).toBeVisible();
    await expect(busy.getByRole("button", { name: "Quit after this finishes" })).toBeFocused();
    await busy.getByRole("button", { name: "Quit after this finishes" }).click();
    await expect.poll(async () => (await calls(page, "quit_when_done")).length).toBe(1);
    await expect(busy).toHaveCount(0);
  });
});

test.describe("frame", () => {
  const states = [
    { state: "admin", nav: true, tabs: true, creator: true },
    { state: "supporter", nav: true, tabs: true, creator: false },
    { state: "unconfirmed", nav: true, tabs: false, creator: false },
    { state: "signed_out", nav: false, tabs: false, creator: false },
    { state: "signing_in", nav: false, tabs: false, creator: false },
  ];
  for (const s of states) {
    test(`session "${s.state}" shows the nav row ${s.nav}, tabs ${s.tabs}, Creator ${s.creator}`, async ({ page }) => {
      const script = signedInScript();
      script["session_state"] = [ok(session(s.state))];
      await openPage(page, { script });
      await tick(page, 10);
      await expect(page.locator("#nav")).toBeVisible({ visible: s.nav });
      await expect(page.locator("#tabs")).toBeVisible({ visible: s.tabs });
      if (s.tabs) await expect(page.locator("#tabs button[data-tab=creator]")).toBeVisible({ visible: s.creator });
      if (!s.nav) await expect(page.locator("#account")).toBeEmpty();
    });
  }

  test("Creator falls back to Install when the account is no longer admin", async ({ page }) => {
    const script = signedInScript();
    script["session_state"] = [ok(session("admin"))];
    await openPage(page, { script });
    await page.locator("#tabs button[data-tab=creator]").click();
    await expect(page.locator("#tabs button[data-tab=creator]")).toHaveAttribute("aria-pressed", "true");
    // The Creator tab reads the creator state beside the install state.
    await expect.poll(async () => (await calls(page, "creator_state")).length).toBe(1);
    await setReply(page, "session_state", ok(session("supporter")));
    await tick(page, 1_000);
    await expect(page.locator("#tabs button[data-tab=install]")).toHaveAttribute("aria-pressed", "true");
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
  });

  test("texts from replies go in as text", async ({ page }) => {
    const script = signedInScript();
    const view = installView("retail", 1);
    (view.pack as { addons: Array<{ name: string }> }).addons[0]!.name = '<img src=x onerror="window.__owned=1">';
    script["install_refresh"] = [ok(view)];
    script["session_state"] = [ok(session("supporter", { account: { login: "x", displayName: "<b>Bold</b>", avatar: null } }))];
    await openPage(page, { script });
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveText('<img src=x onerror="window.__owned=1">');
    await expect(page.locator(".account-name")).toHaveText("<b>Bold</b>");
    expect(await page.evaluate(() => (window as unknown as { __owned?: number }).__owned)).toBeUndefined();
    expect(await page.locator("#body img, #account b").count()).toBe(0);
  });
});

test.describe("keyboard", () => {
  test("every control is reached with Tab", async ({ page }) => {
    await openPage(page);
    await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
    const total = await page.evaluate(() => {
      const controls = Array.from(document.querySelectorAll<HTMLElement>("button, a[href], input, select, textarea"));
      const shown = controls.filter((c) => !c.hasAttribute("disabled") && c.getClientRects().length > 0);
      shown.forEach((c, i) => (c.dataset["k"] = String(i)));
      return shown.length;
    });
    expect(total).toBeGreaterThanOrEqual(8);
    const reached = new Set<string>();
    for (let i = 0; i < total + 2; i++) {
      await page.keyboard.press("Tab");
      const k = await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset["k"] ?? null);
      if (k !== null) reached.add(k);
    }
    expect(reached.size).toBe(total);
  });

  test("a dialog keeps the focus inside and closes on Escape, giving the focus back", async ({ page }) => {
    const script = signedInScript();
    script["window_close"] = [ok("ask")];
    await openPage(page, { script });
    await page.locator("#close").focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Close Brenmar UI?" });
    await expect(dialog).toBeVisible();
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    }
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(page.locator("#close")).toBeFocused();
    expect(await calls(page, "window_close_choose")).toHaveLength(0);
  });

  test("a row menu opens from its button, moves with the arrows and closes on Escape", async ({ page }) => {
    await openPage(page);
    const more = page.getByRole("button", { name: "More for AddOn number 2" });
    await more.focus();
    await page.keyboard.press("Enter");
    await expect(more).toHaveAttribute("aria-expanded", "true");
    await page.keyboard.press("Escape");
    await expect(page.locator(".menu")).toHaveCount(0);
    await expect(more).toBeFocused();
    await expect(more).toHaveAttribute("aria-expanded", "false");
  });
});

test("the games bar names the selected game", async ({ page }) => {
  const script = signedInScript();
  script["game_list"] = [ok({ ...GAMES, selected: { id: "forever", name: "Forever" } })];
  script["install_refresh"] = [ok(installView("forever"))];
  await openPage(page, { script });
  await expect(page.locator("#game .game-name")).toHaveText("Forever");
  await expect(page.locator(".row:not(.maker) .row-name")).toHaveCount(3);
});
