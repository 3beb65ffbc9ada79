// The Install tab over the real install road: the whole pack, a partly failed update
// and an uninstall, with what the page shows and what lands in the game tree.
import type { Page } from "@playwright/test";
import { randomBytes } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, offer, signIn, test, type Offer, type World } from "./world";

const FIRST = () => [offer("Alpha", 11, 101, "1.0"), offer("Beta", 22, 201, "2.0", ["Beta", "Beta_Options"]), offer("Gamma", 33, 301, "3.0")];

const rowOf = (page: Page, name: string) => page.getByRole("listitem").filter({ has: page.getByText(name, { exact: true }) });

function codeOf(world: World, folder: string): string {
  return readFileSync(join(world.addons(), folder, "code.lua"), "utf8");
}

// The dialog that follows a run that wrote a new setup into the game.
async function finishInGame(page: Page): Promise<void> {
  const dialog = page.getByRole("dialog", { name: "Finish setting up in game" });
  await expect(dialog).toContainText("Start WoW Retail, then type /bren to finish setting up.");
  await dialog.getByRole("button", { name: "OK" }).click();
  await expect(dialog).toBeHidden();
}

// Signs in and installs the whole pack from the hero's button.
async function installAll(page: Page, world: World, offers: Offer[]): Promise<void> {
  world.publish(offers);
  await signIn(page, world);
  await expect(page.getByRole("heading", { name: "Ready to install" })).toBeVisible();
  await page.getByRole("button", { name: `Install ${offers.length + 1} AddOns` }).click();
  await expect(page.getByRole("heading", { name: "Up to date" })).toBeVisible();
  await finishInGame(page);
}

test("a whole-pack install shows its progress on the rows and puts every AddOn on disk", async ({ page, world }) => {
  const offers = FIRST();
  // Alpha's archive is large and its end arrives slowly, so the run is seen under way.
  const alpha = offers[0]!;
  alpha.files["Alpha/media.bin"] = randomBytes(24_000).toString("base64");
  alpha.trickle = 4_000;
  world.publish(offers);
  await signIn(page, world);
  await expect(page.getByRole("heading", { name: "Ready to install" })).toBeVisible();
  await expect(page.getByText("4 AddOns to install")).toBeVisible();
  await page.getByRole("button", { name: "Install 4 AddOns" }).click();

  await expect(page.getByRole("heading", { name: "Installing…" })).toBeVisible();
  // While it runs, its row keeps the version it installs.
  await expect(rowOf(page, "Alpha")).toContainText(/Alpha1\.0.*Installing · \d+%/);
  await page.screenshot({ path: test.info().outputPath("installing.png") });
  // The percent moves as the archive arrives: the bar and the chip say the same, and a
  // later reading is larger than the first, which is short of 100.
  const readings: number[] = [];
  await expect
    .poll(
      async () => {
        const [shown] = await rowOf(page, "Alpha").evaluateAll((rows) =>
          rows.map((r) => ({ bar: r.querySelector("[role=progressbar]")?.getAttribute("aria-valuenow") ?? null, chip: r.querySelector(".chip")?.textContent ?? "" })),
        );
        const chip = /Installing · (\d+)%/.exec(shown?.chip ?? "")?.[1];
        if (shown?.bar != null && chip === shown.bar && Number(chip) !== readings.at(-1)) readings.push(Number(chip));
        return readings.length >= 2 && readings[0]! < 100 && readings.at(-1)! > readings[0]!;
      },
      { intervals: [100] },
    )
    .toBe(true);

  await expect(page.getByRole("heading", { name: "Up to date" })).toBeVisible();
  await finishInGame(page);
  for (const name of ["Alpha", "Beta", "Gamma"]) await expect(rowOf(page, name)).toContainText("Up to date");
  await expect(page.getByRole("button", { name: "Retail" })).not.toContainText(/\d/);
  expect(codeOf(world, "Alpha")).toBe("-- Alpha 1.0\n");
  expect(readFileSync(join(world.addons(), "Alpha", "media.bin"), "utf8")).toBe(alpha.files["Alpha/media.bin"]);
  expect(codeOf(world, "Beta")).toBe("-- Beta 2.0\n");
  expect(codeOf(world, "Beta_Options")).toBe("-- Beta_Options 2.0\n");
  expect(codeOf(world, "Gamma")).toBe("-- Gamma 3.0\n");
  expect(readFileSync(join(world.addons(), "BrenmarUI", "BrenmarUI.toc"), "utf8")).toContain("## Title: BrenmarUI");
  // The run rendered many times; the page keeps only its last render timing.
  expect(await page.evaluate(() => performance.getEntriesByName("render").length)).toBe(1);
});

test("while the last AddOn of a whole-pack update is written, nothing says the game is up to date", async ({ page, world }) => {
  await installAll(page, world, FIRST());
  // Gamma, written last, arrives slowly: the page reads the install state meanwhile.
  const newer = [offer("Alpha", 11, 102, "1.1"), offer("Beta", 22, 202, "2.1", ["Beta", "Beta_Options"]), offer("Gamma", 33, 302, "3.1")];
  const gamma = newer[2]!;
  gamma.files["Gamma/media.bin"] = randomBytes(24_000).toString("base64");
  gamma.trickle = 8_000;
  world.publish(newer);
  await page.getByRole("button", { name: "Check for updates" }).click();
  await expect(rowOf(page, "Gamma")).toContainText("3.0 → 3.1");
  await page.getByRole("button", { name: "Update 3 AddOns" }).click();

  // What the page shows, read every 150 ms until the run has ended.
  type Sample = { hero: string; foot: string; footDone: boolean; pill: boolean; rows: Record<string, string> };
  const samples: Sample[] = [];
  await expect
    .poll(
      async () => {
        const sample = await page.evaluate(
          (): Sample => ({
            hero: document.querySelector("#body .hero-title")?.textContent ?? "",
            foot: document.getElementById("foot")?.textContent ?? "",
            footDone: document.querySelector("#foot .i-circle-check") !== null,
            pill: document.querySelector("#game-button .pill") !== null,
            rows: Object.fromEntries(Array.from(document.querySelectorAll("#body .row"), (r) => [r.querySelector(".row-name")?.textContent ?? "", r.querySelector(".chip")?.textContent ?? ""])),
          }),
        );
        samples.push(sample);
        return sample.hero === "Up to date" && !Object.values(sample.rows).some((chip) => /Installing|Updating|Waiting/.test(chip));
      },
      { intervals: [150], timeout: 120_000 },
    )
    .toBe(true);

  const writing = samples.filter((s) => /Updating · \d+%/.test(s.rows["Gamma"] ?? ""));
  expect(writing.length).toBeGreaterThan(0);
  for (const s of writing) {
    expect(s.hero).toBe("Updating…");
    expect(s.foot).toContain("Updating…");
    expect(s.footDone).toBe(false);
    expect(s.pill).toBe(true);
  }
  // The rows it has passed show how they ended while Gamma is written.
  expect(writing.some((s) => s.rows["Alpha"] === "Up to date" && s.rows["Beta"] === "Up to date")).toBe(true);
  expect(codeOf(world, "Gamma")).toBe("-- Gamma 3.1\n");
});

test("an update whose download fails shows it on that row, the others update and nothing is lost", async ({ page, world }) => {
  await installAll(page, world, FIRST());
  const newer = [offer("Alpha", 11, 102, "1.1"), offer("Beta", 22, 202, "2.1", ["Beta", "Beta_Options"]), offer("Gamma", 33, 302, "3.1")];
  world.publish(newer, [{ host: "api", path: "/v1/curseforge/files/22/202", status: 500, json: { error: "down" } }]);
  await page.getByRole("button", { name: "Check for updates" }).click();
  await expect(rowOf(page, "Beta")).toContainText("2.0 → 2.1");
  await page.getByRole("button", { name: "Update 3 AddOns" }).click();

  // The run answered as a success, but it did not finish: the moment it has ended (the
  // hero offers to try again once nothing runs), the notices say what failed, and not
  // "Done.", which would show for 6 s from that moment.
  await expect(page.locator("#body .hero").getByRole("button", { name: "Try again" })).toBeVisible();
  const notices = await page.locator("#notices").innerText();
  expect(notices).toContain("Beta couldn't be downloaded.");
  expect(notices).not.toContain("Done.");
  await expect(page.getByRole("heading", { name: "The update didn't finish" })).toBeVisible();
  await expect(rowOf(page, "Beta")).toContainText("Couldn't download");
  await expect(rowOf(page, "Alpha")).toContainText("Up to date");
  await expect(rowOf(page, "Gamma")).toContainText("Up to date");
  await expect(page.locator(".hero-sub")).toHaveText("Your AddOns were left as they were. Everything else is installed.");
  await page.screenshot({ path: test.info().outputPath("update-failed.png") });
  expect(codeOf(world, "Alpha")).toBe("-- Alpha 1.1\n");
  expect(codeOf(world, "Gamma")).toBe("-- Gamma 3.1\n");
  // Beta keeps its installed files, whole.
  expect(codeOf(world, "Beta")).toBe("-- Beta 2.0\n");
  expect(codeOf(world, "Beta_Options")).toBe("-- Beta_Options 2.0\n");

  // The download works again: trying again finishes the update.
  world.publish(newer);
  await rowOf(page, "Beta").getByRole("button", { name: "Try again" }).click();
  await expect(page.getByRole("heading", { name: "Up to date" })).toBeVisible();
  expect(codeOf(world, "Beta")).toBe("-- Beta 2.1\n");
});

test("an uninstall asks first, then takes the AddOn's folders out of the game", async ({ page, world }) => {
  await installAll(page, world, FIRST());
  await rowOf(page, "Beta").getByRole("button", { name: "More for Beta" }).click();
  await page.getByRole("menuitem", { name: "Uninstall…" }).click();
  const dialog = page.getByRole("alertdialog", { name: "Uninstall Beta?" });
  await expect(dialog).toContainText("Its folders are moved to a backup in your game folder.");
  await dialog.getByRole("button", { name: "Uninstall" }).click();
  await expect(rowOf(page, "Beta")).toContainText("Not managed");
  expect(existsSync(join(world.addons(), "Beta"))).toBe(false);
  expect(existsSync(join(world.addons(), "Beta_Options"))).toBe(false);
  expect(codeOf(world, "Alpha")).toBe("-- Alpha 1.0\n");
  await expect(page.getByRole("heading", { name: "Up to date" })).toBeVisible();
});
