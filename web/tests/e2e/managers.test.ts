// Another add-on manager in the Wine prefix: the question who updates the AddOns,
// handing them to CurseForge, and taking them back over with their files replaced.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { addonFiles } from "./addon_files";
import { expect, offer, signIn, test } from "./world";

test("AddOns handed to CurseForge are taken back over, CurseForge's copies kept as backups", async ({ page, world }) => {
  world.addCurseForge();
  world.put({ ...addonFiles("Alpha", "from curseforge"), ...addonFiles("Beta", "from curseforge") });
  world.publish([offer("Alpha", 101, 11, "1.1"), offer("Beta", 102, 21, "2.1")]);
  await signIn(page, world);

  const question = page.getByRole("dialog", { name: "How do you want to keep your AddOns updated?" });
  await expect(question).toBeVisible();
  await page.screenshot({ path: test.info().outputPath("question.png") });
  await question.getByRole("radio", { name: /^CurseForge/ }).check();
  await question.getByRole("button", { name: "Continue" }).click();
  await expect(page.getByText("CurseForge now updates 2 AddOns. Nothing was changed.")).toBeVisible();
  expect(readFileSync(join(world.addons(), "Alpha", "code.lua"), "utf8")).toBe("-- Alpha from curseforge\n");

  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("button", { name: "AddOns" }).click();
  // A click, not a check: the choice asks first, so the radio stays on CurseForge until
  // the answer, and a poll may draw the list again meanwhile.
  await page.getByRole("radio", { name: /^Brenmar UI/ }).click();
  const takeOver = page.getByRole("dialog", { name: "Let Brenmar UI update 2 AddOns?" });
  await expect(takeOver).toContainText("All 2 will be replaced with Brenmar UI's version, after a backup.");
  await expect(takeOver).toContainText("CurseForge will still list them");
  await takeOver.getByRole("button", { name: "Take over updates" }).click();
  await expect(page.getByText("Brenmar UI now updates 2 AddOns.")).toBeVisible();

  expect(readFileSync(join(world.addons(), "Alpha", "code.lua"), "utf8")).toBe("-- Alpha 1.1\n");
  expect(readFileSync(join(world.addons(), "Beta", "code.lua"), "utf8")).toBe("-- Beta 2.1\n");
  const backups = join(world.gameFolder(), ".brenmar-ui", "backups");
  const kept = readdirSync(backups, { recursive: true, encoding: "utf8" })
    .filter((p) => p.endsWith("code.lua"))
    .map((p) => readFileSync(join(backups, p), "utf8"))
    .sort();
  expect(kept).toEqual(["-- Alpha from curseforge\n", "-- Beta from curseforge\n"]);
  expect(existsSync(join(world.gameFolder(), ".brenmar-ui", "installed.json"))).toBe(true);
});
