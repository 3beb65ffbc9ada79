// The notice stack as it meets the screen: the notices that stand keep room below the
// list, so no row's controls are ever under one, and a transient notice that ran out is
// gone for good, also when its tab was away.
import type { Page } from "@playwright/test";
import { expect, ok, test, tick } from "./fixtures";
import { openWith, viewOf } from "./install_fixtures";

// Every control of a row that shows in the body's visible part and lies under a notice.
function controlsUnderNotices(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const body = document.getElementById("body")!.getBoundingClientRect();
    const notices = Array.from(document.querySelectorAll("#notices .notice"), (n) => n.getBoundingClientRect());
    const hits: string[] = [];
    for (const control of document.querySelectorAll<HTMLElement>("#body .row .row-side > *, #body .row .more, #body .row .row-check")) {
      const r = control.getBoundingClientRect();
      const top = Math.max(r.top, body.top);
      const bottom = Math.min(r.bottom, body.bottom);
      if (bottom <= top || r.width === 0) continue;
      const under = notices.some((n) => r.left < n.right && r.right > n.left && top < n.bottom && bottom > n.top);
      if (under) hits.push(`${control.closest<HTMLElement>(".row")!.dataset["key"]}: ${control.textContent || control.className}`);
    }
    return hits;
  });
}

const scrollBodyTo = (page: Page, end: boolean) =>
  page.evaluate((toEnd) => {
    const body = document.getElementById("body")!;
    body.scrollTop = toEnd ? body.scrollHeight : 0;
  }, end);

// A row of a view: its status, or its status and the members it sets.
type Row = Parameters<typeof viewOf>[1][number];
const failure = (cause: string, code = 0): Row => ["couldnt_write", { failure: { cause, code, kept: true } }];
const many = (n: number, row: Row = "up_to_date") => Array.from({ length: n }, () => row);

test.describe("no row's controls are ever under a notice", () => {
  const cases: Array<{ name: string; view: Parameters<typeof viewOf>; notices: number; size: { width: number; height: number }; shot?: string }> = [
    {
      name: "a failed download beside a short list",
      view: ["install_failed", ["couldnt_download", ...many(5)]],
      notices: 1,
      size: { width: 1024, height: 700 },
    },
    {
      name: "a long list with a lasting notice at its end",
      view: ["up_to_date", many(40), { unchecked: true }],
      notices: 1,
      size: { width: 1100, height: 720 },
      shot: "long-list-lasting-notice.png",
    },
    {
      name: "three write failures over the rows they name",
      view: ["install_failed", [failure("in_use"), failure("disk_full"), failure("unknown", 5), "up_to_date"]],
      notices: 3,
      size: { width: 1100, height: 720 },
    },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      await page.setViewportSize(c.size);
      await openWith(page, viewOf(...c.view));
      await expect(page.locator("#notices .notice")).toHaveCount(c.notices);
      await tick(page, 50);
      expect(await controlsUnderNotices(page)).toEqual([]);

      // The end of the list scrolls above the notices.
      await scrollBodyTo(page, true);
      await tick(page, 50);
      expect(await controlsUnderNotices(page)).toEqual([]);
      const gap = await page.evaluate(() => {
        const rows = document.querySelectorAll("#body .row");
        const last = rows[rows.length - 1]!.getBoundingClientRect();
        return document.querySelector("#notices .notice")!.getBoundingClientRect().top - last.bottom;
      });
      expect(gap).toBeGreaterThanOrEqual(0);
      if (c.shot) {
        await page.evaluate(() => document.fonts.ready);
        await page.screenshot({ path: test.info().outputPath(c.shot), animations: "disabled" });
      }
    });
  }
});

test.describe("a Done. that ran out does not come back", () => {
  // When the player leaves the Install tab after the batch, and for how long.
  const cases = [
    { name: "ran out while shown, then the tab was left and shown again", leaveAt: 7_000, awayFor: 1_000 },
    { name: "ran out while its tab was away", leaveAt: 2_000, awayFor: 10_000 },
    { name: "shown again 30 s later", leaveAt: 7_000, awayFor: 30_000 },
  ];
  for (const c of cases) {
    test(c.name, async ({ page }) => {
      const pending = viewOf("update_available", ["update_available", "up_to_date"]);
      await openWith(page, pending, { install_all: [ok(pending)], install_progress: [ok(null)] });
      const done = page.locator("#notices .notice", { hasText: "Done." });
      await page.getByRole("button", { name: "Update 1 AddOn" }).click();
      await expect(done).toHaveCount(1);
      await tick(page, c.leaveAt);
      await page.locator("#tabs button[data-tab=settings]").click();
      await tick(page, c.awayFor);
      await page.locator("#tabs button[data-tab=install]").click();
      await tick(page, 50);
      await expect(page.locator(".hero-title")).toHaveText("Updates available");
      await expect(done).toHaveCount(0);
      await tick(page, 1_000);
      await expect(done).toHaveCount(0);

      // The next batch that ends well says it again.
      await page.getByRole("button", { name: "Update 1 AddOn" }).click();
      await expect(done).toHaveCount(1);
    });
  }
});
