// The Creator tab for an admin account: a capture the creator add-on stored in game,
// published to the service as the next release and then released to everyone.
import { addonFiles, folderFingerprint } from "./addon_files";
import { expect, signIn, test } from "./world";

// The creator add-on's saved variables with a capture over `addons`.
function capture(addons: string[]): string {
  const list = addons.map((a) => ` ["${a}"] = true,`).join("");
  return [
    "BrenmarCreatorDB = {",
    '  ["capture"] = {',
    '    ["version"] = 5,',
    `    ["addons"] = {${list} },`,
    '    ["profiles"] = { Details = { ["1440p"] = { name = "Default", import = "DET1", addonVersion = "v11" } } },',
    '    ["layouts"] = { ["1440p"] = { name = "Main", import = "L1" } },',
    '    ["character"] = "Ann",',
    '    ["realm"] = "Silvermoon",',
    '    ["at"] = 1709294400,',
    "  },",
    "}",
    "",
  ].join("\n");
}

test("an admin publishes the stored capture as release 1 and releases it to everyone", async ({ page, world }) => {
  const details = addonFiles("Details", "v11");
  const bagnon = addonFiles("Bagnon", "10.2");
  world.put({ ...details, ...bagnon });
  world.writeInGame("WTF/Account/ACCOUNT/SavedVariables/BrenmarCreator.lua", capture(["Details", "Bagnon"]));
  const match = (folder: string, project: number) => [{ folders: [folder], project, file: project + 1 }];
  world.publish([], [], {
    authorize: { account: "admin" },
    curseforge: {
      fingerprints: {
        [folderFingerprint(details, "Details")]: match("Details", 61284),
        [folderFingerprint(bagnon, "Bagnon")]: match("Bagnon", 1592),
      },
      names: { "61284": "Details! Damage Meter", "1592": "Bagnon Inventory" },
    },
  });
  await signIn(page, world);
  await expect(page.locator("#account-button")).toContainText("Creator");
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: "Creator" }).click();
  await expect(page.getByRole("heading", { name: "Ready to publish" })).toBeVisible();
  await expect(page.getByText("Version 1", { exact: true })).toBeVisible();
  await expect(page.getByRole("main")).toContainText("Details");
  await page.screenshot({ path: test.info().outputPath("creator.png"), fullPage: true });
  await page.getByRole("button", { name: "Publish" }).click();

  await expect(page.getByRole("heading", { name: "Ready to release" })).toBeVisible();
  const posts = world.requests().filter((r) => r.method === "POST" && r.path === "/v1/admin/publish/retail/pack");
  expect(posts).toHaveLength(1);
  const sent = JSON.parse(posts[0]!.body ?? "{}") as {
    number: number;
    pack: { addons: Array<{ id: string; curseforge?: { project: number } }>; profiles: Array<{ import: string }> };
  };
  expect(sent.number).toBe(1);
  // The pack carries what the capture holds: its add-ons by CurseForge project and its profile.
  expect(sent.pack.addons.map((a) => String(a.curseforge?.project ?? a.id)).sort()).toEqual(["1592", "61284", "brenmarui"]);
  expect(sent.pack.profiles.map((p) => p.import)).toEqual(["DET1"]);

  await page.getByRole("button", { name: "Release to everyone" }).click();
  const confirm = page.getByRole("group", { name: "Release Version 1 to everyone?" });
  await confirm.getByRole("button", { name: "Release to everyone" }).click();
  await expect(page.getByRole("heading", { name: "Up to date" })).toBeVisible();
  expect(world.requests().some((r) => r.method === "PUT" && r.path === "/v1/admin/channels/retail/stable")).toBe(true);
});
