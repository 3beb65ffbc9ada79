// The sign-in screens per session word, the account menu and the sign-out warning.
import { calls, expect, ok, openPage, session, setReply, signedInScript, test, tick } from "./fixtures";

const signedOut = (overrides: Record<string, unknown> = {}) => session("signed_out", { account: null, ...overrides });

test.describe("a screen per session word", () => {
  const screens = [
    { state: "signing_in", title: "Finish signing in in your browser…", buttons: ["Cancel", "Open it again"] },
    { state: "sign_in_error", title: "Sign-in couldn't finish.", buttons: ["Try again", "Cancel"] },
    { state: "checking", title: "Checking your account…", buttons: [] },
    { state: "cant_reach", title: "Brenmar UI can't connect right now.", buttons: ["Sign out"] },
    { state: "unexpected", title: "Brenmar UI got an answer it doesn't understand.", buttons: ["Sign out"] },
    { state: "signed_out", title: "Sign in to get Brenmar UI", buttons: ["Sign in with Brenmar", "Install by hand on brenmar.example"] },
    // A word this page does not know is a signed-out screen.
    { state: "something_new", title: "Sign in to get Brenmar UI", buttons: ["Sign in with Brenmar", "Install by hand on brenmar.example"] },
  ];
  for (const s of screens) {
    test(`"${s.state}"`, async ({ page }) => {
      const script = signedInScript();
      script["session_state"] = [ok(session(s.state))];
      await openPage(page, { script });
      const body = page.locator("#body .content.center");
      await expect(body.locator(".hero-title")).toHaveText(s.title);
      await expect(body.locator(".hero-eyebrow")).toHaveText("Retail");
      await expect(body.getByRole("button")).toHaveText(s.buttons);
      // No install read while not signed in.
      expect(await calls(page, "install_refresh")).toHaveLength(0);
    });
  }

  test("a sign-in that is finishing no longer offers to open the browser again", async ({ page }) => {
    const script = signedInScript();
    script["session_state"] = [ok(session("signing_in", { signIn: { finishing: true } }))];
    await openPage(page, { script });
    await expect(page.locator("#body").getByRole("button")).toHaveText(["Cancel"]);
  });
});

test.describe("the session notice on the sign-in screens", () => {
  test("disconnect_unconfirmed is a link to the connected apps, any other code a warning", async ({ page }) => {
    const unconfirmed = { code: "disconnect_unconfirmed", message: "You can also disconnect Brenmar UI on Brenmar under Connected apps." };
    const script = signedInScript();
    script["session_state"] = [ok(signedOut({ notice: unconfirmed }))];
    script["open_link"] = [{ error: { code: "link_unavailable", message: "The link couldn't be opened." } }];
    await openPage(page, { script });
    const link = page.getByRole("button", { name: unconfirmed.message });
    await expect(link).toBeVisible();
    await expect(page.locator("#notices .notice")).toHaveCount(0);
    await link.click();
    await tick(page, 50);
    expect((await calls(page, "open_link")).map((c) => c.args)).toEqual([{ target: "connected_apps" }]);
    await expect(page.locator("#notices .notice.warn")).toContainText("The link couldn't be opened.");

    await setReply(page, "session_state", ok(session("cant_reach", { notice: { code: "catalog_busy", message: "Busy. Try again in a minute." } })));
    await tick(page, 1_000);
    await expect(page.locator("#notices .notice.warn").getByText("Busy. Try again in a minute.")).toBeVisible();
    await expect(page.getByRole("button", { name: "Busy. Try again in a minute." })).toHaveCount(0);
  });

  test("signing in shows no notice even when one is given", async ({ page }) => {
    const script = signedInScript();
    script["session_state"] = [ok(session("signing_in", { notice: { code: "x", message: "Should not show" } }))];
    await openPage(page, { script });
    await expect(page.locator(".hero-title")).toHaveText("Finish signing in in your browser…");
    await expect(page.getByText("Should not show")).toHaveCount(0);
  });
});

test.describe("sign-in actions", () => {
  test("Try again clears the sign-out warning and starts the sign-in; Cancel cancels it", async ({ page }) => {
    const script = signedInScript();
    script["session_state"] = [ok(session("cant_reach"))];
    script["sign_out"] = [ok({ warning: { code: "credential_store_unavailable", message: "The sign-in couldn't be removed from this PC." } })];
    script["sign_in_start"] = [ok(session("signing_in"))];
    script["sign_in_cancel"] = [ok(signedOut())];
    await openPage(page, { script });
    await page.locator("#body").getByRole("button", { name: "Sign out" }).click();
    await setReply(page, "session_state", ok(session("sign_in_error")));
    await tick(page, 1_000);
    await expect(page.locator(".hero-title")).toHaveText("Sign-in couldn't finish.");
    // The warning belongs to the screens that can follow a sign-out.
    await expect(page.getByText("The sign-in couldn't be removed from this PC.")).toHaveCount(0);
    await setReply(page, "session_state", ok(signedOut()));
    await tick(page, 1_000);
    await expect(page.locator("#notices .notice.warn")).toContainText("The sign-in couldn't be removed from this PC.");
    await page.getByRole("button", { name: "Sign in with Brenmar" }).click();
    await tick(page, 50);
    expect(await calls(page, "sign_in_start")).toHaveLength(1);
    await expect(page.getByText("The sign-in couldn't be removed from this PC.")).toHaveCount(0);

    await setReply(page, "session_state", ok(session("signing_in")));
    await tick(page, 1_000);
    await page.getByRole("button", { name: "Open it again" }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    await tick(page, 50);
    expect(await calls(page, "sign_in_open_browser")).toHaveLength(1);
    expect(await calls(page, "sign_in_cancel")).toHaveLength(1);
  });

  test("Install by hand opens the maker's site", async ({ page }) => {
    const script = signedInScript();
    script["session_state"] = [ok(signedOut())];
    script["open_link"] = [ok(null)];
    await openPage(page, { script });
    await page.getByRole("button", { name: "Install by hand on brenmar.example" }).click();
    await tick(page, 50);
    expect((await calls(page, "open_link")).map((c) => c.args)).toEqual([{ target: "free_site" }]);
    await expect(page.locator("#foot")).toHaveText("Brenmar UI installs and updates the AddOn, recommended AddOns and configuration for you.");
  });
});

test.describe("account menu", () => {
  test("opens and closes, leads to Settings › Account and signs out", async ({ page }) => {
    const script = signedInScript();
    script["sign_out"] = [ok({ warning: null })];
    await openPage(page, { script });
    const account = page.locator("#account-button");
    await expect(account).toHaveText("AAyla");
    await account.click();
    await expect(page.getByRole("menuitem")).toHaveText(["Account", "Sign out"]);
    await account.click();
    await expect(page.locator(".menu")).toHaveCount(0);

    await account.click();
    await page.getByRole("menuitem", { name: "Account" }).click();
    await tick(page, 50);
    await expect(page.locator("#tabs button[data-tab=settings]")).toHaveAttribute("aria-pressed", "true");

    await page.locator("#account-button").click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await tick(page, 50);
    expect(await calls(page, "sign_out")).toHaveLength(1);
    await expect(page.locator(".menu")).toHaveCount(0);
  });

  test("without a confirmed account only Sign out is offered", async ({ page }) => {
    const script = signedInScript();
    script["session_state"] = [ok(session("cant_reach"))];
    await openPage(page, { script });
    await page.locator("#account-button").click();
    await expect(page.getByRole("menuitem")).toHaveText(["Sign out"]);
    await expect(page.locator("#game-button")).toBeDisabled();
  });
});
