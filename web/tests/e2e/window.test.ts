// Closing the window through the real window commands. The host has no window, so
// what is checked is the page's dialogs and the commands' answers.
import type { Page, Response } from "@playwright/test";
import { randomBytes } from "node:crypto";
import { expect, offer, signIn, test } from "./world";

// The answer envelope of the next call of `name`.
function answerOf(page: Page, name: string): Promise<unknown> {
  return page
    .waitForResponse((r: Response) => r.url().endsWith("/invoke") && (r.request().postDataJSON() as { name?: string }).name === name)
    .then((r) => r.json());
}

test("closing asks what to do, and the remembered answer closes without asking", async ({ page, world }) => {
  await expect(page.getByRole("heading", { name: "Sign in to get Brenmar UI" })).toBeVisible();
  let closed = answerOf(page, "window_close");
  await page.getByRole("button", { name: "Close", exact: true }).click();
  expect(await closed).toEqual({ ok: "ask" });
  const dialog = page.getByRole("dialog", { name: "Close Brenmar UI?" });
  await expect(dialog).toContainText("Brenmar UI can keep running in the notification area");
  await expect(dialog.getByRole("checkbox", { name: "Remember my choice" })).toBeChecked();
  const chosen = answerOf(page, "window_close_choose");
  await dialog.getByRole("button", { name: "Keep running" }).click();
  expect(await chosen).toEqual({ ok: "hidden" });
  await expect(dialog).toBeHidden();

  closed = answerOf(page, "window_close");
  await page.getByRole("button", { name: "Close", exact: true }).click();
  expect(await closed).toEqual({ ok: "hidden" });
  await expect(page.getByRole("dialog")).toHaveCount(0);

  // The choice shows in Settings once signed in.
  await signIn(page, world);
  await page.getByRole("button", { name: "Settings" }).click();
  await expect(page.getByRole("radio", { name: /^Keep running/ })).toBeChecked();
});

test("closing with Quit chosen while an install runs offers to quit after it", async ({ page, world }) => {
  const slow = offer("Alpha", 11, 101, "1.0");
  slow.files["Alpha/media.bin"] = randomBytes(24_000).toString("base64");
  slow.trickle = 6_000;
  world.publish([slow]);
  await signIn(page, world);
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("radio", { name: /^Quit/ }).check();
  await expect(page.getByRole("radio", { name: /^Quit/ })).toBeChecked();
  await page.getByRole("button", { name: "Install", exact: true }).click();
  await page.getByRole("button", { name: "Install 2 AddOns" }).click();
  await expect(page.getByRole("heading", { name: "Installing…" })).toBeVisible();

  const closed = answerOf(page, "window_close");
  await page.getByRole("button", { name: "Close", exact: true }).click();
  expect(await closed).toEqual({ ok: "busy" });
  const dialog = page.getByRole("alertdialog", { name: "An install is running" });
  await expect(dialog).toContainText("Brenmar UI can quit once it finishes, so no AddOn is left half installed.");
  const later = answerOf(page, "quit_when_done");
  await dialog.getByRole("button", { name: "Quit after this finishes" }).click();
  expect(await later).toEqual({ ok: null });
  await expect(dialog).toBeHidden();
  // The install it waits for still finishes whole.
  await expect(page.getByRole("heading", { name: "Up to date" })).toBeVisible();
});
