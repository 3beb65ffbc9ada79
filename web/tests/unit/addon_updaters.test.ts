import { test } from "node:test";
import assert from "node:assert/strict";
import { failureReason, handingText, takeOverNotice } from "../../src/screens/addon_updaters";
import type { TakeOverFailure, TakeoverPlan, TakeOverReply } from "../../src/replies";

test("handing text for all add-ons and for one", () => {
  const cases: Array<[string, string, number, string | null, string]> = [
    ["WowUp", "wowup", 0, null, "WowUp can't update these AddOns yet, so Brenmar UI keeps them. Nothing was changed."],
    ["WowUp", "wowup", 0, "Details!", "WowUp can't update Details! yet, so Brenmar UI keeps it. Nothing was changed."],
    ["WowUp", "wowup", 3, null, "WowUp now updates 3 AddOns. Nothing was changed. Click Re-Scan in WowUp to see them."],
    ["WowUp", "wowup", 1, null, "WowUp now updates 1 AddOn. Nothing was changed. Click Re-Scan in WowUp to see them."],
    ["CurseForge", "curseforge", 1, "Details!", "CurseForge now updates Details!. Nothing was changed. Click Refresh in CurseForge to see it."],
    ["Wago", "wago", 1, "Details!", "Wago now updates Details!. Nothing was changed. Open Wago to see it."],
    ["WowUp-CF", "wowup_cf", 2, null, "WowUp-CF now updates 2 AddOns. Nothing was changed. Click Re-Scan in WowUp-CF to see them."],
    // A manager without a hint leaves no trailing blank.
    ["Other", "other", 2, null, "Other now updates 2 AddOns. Nothing was changed."],
  ];
  for (const [name, id, handed, addon, want] of cases) assert.equal(handingText(name, id, handed, addon), want);
});

test("take-over failure reasons", () => {
  const f = (status: string, cause: string | null, code = 0): TakeOverFailure => ({
    name: "X",
    status,
    failure: cause === null ? null : { cause, code, kept: false },
  });
  const cases: Array<[TakeOverFailure, string]> = [
    [f("couldnt_download", "disk_full"), "it couldn't be downloaded"],
    [f("couldnt_verify", null), "it couldn't be verified"],
    [f("couldnt_write", "in_use"), "another program has its files open"],
    [f("couldnt_write", "denied"), "the system didn't allow the change"],
    [f("couldnt_write", "link"), "its folder is a link to another place"],
    [f("couldnt_write", "strange", 112), "an unknown reason, code W-112"],
    [f("couldnt_write", null), "an unknown reason"],
  ];
  for (const [failure, want] of cases) assert.equal(failureReason(failure), want);
});

test("take-over notices", () => {
  const plan = (count: number, name: string | null): TakeoverPlan => ({ count, current: 0, replaced: count, by: ["WowUp"], name });
  const reply = (done: number, failed: string[]): TakeOverReply =>
    ({ done, failed: failed.map((name) => ({ name, status: "couldnt_verify", failure: null })), install: {} }) as unknown as TakeOverReply;
  const cases: Array<[TakeoverPlan, TakeOverReply, { tone: string; text: string }]> = [
    [plan(1, "Details!"), reply(1, []), { tone: "ok", text: "Brenmar UI now updates Details!." }],
    [plan(1, null), reply(1, []), { tone: "ok", text: "Brenmar UI now updates 1 AddOn." }],
    [plan(3, null), reply(3, []), { tone: "ok", text: "Brenmar UI now updates 3 AddOns." }],
    [
      plan(3, null),
      reply(1, ["Details!", "Plater"]),
      { tone: "warn", text: "Brenmar UI now updates 1 AddOn. Details! (it couldn't be verified) and Plater (it couldn't be verified) couldn't be taken over. Try again from its row." },
    ],
    [
      plan(3, null),
      reply(0, ["Bagnon", "Details!", "Plater"]),
      {
        tone: "warn",
        text: "Bagnon (it couldn't be verified), Details! (it couldn't be verified) and Plater (it couldn't be verified) couldn't be taken over. Try again from its row.",
      },
    ],
    [plan(1, "Details!"), reply(0, ["Details!"]), { tone: "warn", text: "Details! (it couldn't be verified) couldn't be taken over. Try again from its row." }],
    [plan(2, null), reply(0, []), { tone: "ok", text: "" }],
  ];
  for (const [p, r, want] of cases) assert.deepEqual(takeOverNotice(r, p), want);
});
