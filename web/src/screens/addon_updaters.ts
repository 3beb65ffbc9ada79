// Who updates the pack's add-ons: the choice for all and for one add-on, the take-over
// dialog that hands add-ons back to Brenmar UI, and the question asked once a page life
// when the program has not been told yet. The Install tab and Settings share these.
import { errorPair } from "../bridge";
import { button } from "../blocks/button";
import { openDialog, type DialogHandle } from "../blocks/dialog";
import { spinner } from "../blocks/status";
import { h, uniqueId } from "../dom";
import type { Page } from "../engine/page";
import {
  isAddonUpdatesReply,
  isTakeoverPlan,
  isTakeOverReply,
  type AddonRow,
  type AddonUpdatesReply,
  type TakeoverPlan,
  type TakeOverReply,
  type TakeOverFailure,
  type UpdaterOption,
} from "../replies";
import { count, nameList } from "../text";

// What this module uses of the page.
export type UpdatersPage = Pick<Page, "addonUpdates" | "call" | "post" | "refresh" | "reloadAddonUpdates" | "render" | "shownGame" | "takeView" | "view">;

export const BRENMAR = "brenmar";

const UPDATE_HINTS: Record<string, string> = {
  curseforge: "Click Refresh in CurseForge to see them.",
  wowup: "Click Re-Scan in WowUp to see them.",
  wowup_cf: "Click Re-Scan in WowUp-CF to see them.",
  wago: "Open Wago to see them.",
};

// The held add-on updates reply, when it has the record's shape.
export function heldUpdates(page: UpdatersPage): AddonUpdatesReply | null {
  return page.addonUpdates;
}

// A manager's display name: from the held options, else from the install view's
// managers, else its id.
export function managerName(page: UpdatersPage, id: string): string {
  if (id === BRENMAR) return "Brenmar UI";
  const option = heldUpdates(page)?.options.find((o) => o.id === id);
  if (option) return option.name;
  const view = page.view;
  return [view?.updater ?? null, ...(view?.updaters ?? [])].find((u) => u !== null && u.id === id)?.name ?? id;
}

// What a hand-over to manager `id` did: `addon` names the one add-on, or null for all.
export function handingText(name: string, id: string, handed: number, addon: string | null): string {
  if (handed === 0) {
    return `${name} can't update ${addon ?? "these AddOns"} yet, so Brenmar UI keeps ${addon === null ? "them" : "it"}. Nothing was changed.`;
  }
  let hint = UPDATE_HINTS[id] ?? "";
  if (addon !== null) hint = hint.replace("see them", "see it");
  return `${name} now updates ${addon ?? count(handed, "AddOn")}. Nothing was changed. ${hint}`.trim();
}

// True while a take-over runs: the Settings choice controls stay disabled.
let takingOver = false;
export function takeOverRuns(): boolean {
  return takingOver;
}

export async function chooseForAll(page: UpdatersPage, who: string, followUp: () => Promise<unknown> | unknown): Promise<void> {
  if (who === BRENMAR && (heldUpdates(page)?.handed ?? 0) > 0) {
    await openTakeOver(page, "*", followUp);
    return;
  }
  try {
    const reply = await page.call("addon_updates_choose", { who }, isAddonUpdatesReply);
    page.addonUpdates = reply;
    if (who !== BRENMAR) page.post({ tone: "ok", text: handingText(managerName(page, who), who, reply.handed, null) });
  } catch (reason) {
    page.post({ tone: "warn", text: errorPair(reason).message });
  }
  await followUp();
}

export async function chooseForOne(page: UpdatersPage, row: AddonRow, who: string, followUp: () => Promise<unknown> | unknown): Promise<void> {
  try {
    page.addonUpdates = await page.call("addon_set", { addon: row.key, who }, isAddonUpdatesReply);
    page.post({ tone: "ok", text: handingText(managerName(page, who), who, 1, row.name) });
  } catch (reason) {
    page.post({ tone: "warn", text: errorPair(reason).message });
  }
  await followUp();
}

// --- take-over ---------------------------------------------------------------------

const CAUSES: Record<string, string> = {
  in_use: "another program has its files open",
  denied: "the system didn't allow the change",
  disk_full: "there isn't enough free space",
  read_only: "the drive is read-only",
  missing: "the AddOns folder wasn't found",
  link: "its folder is a link to another place",
};

export function failureReason(f: TakeOverFailure): string {
  if (f.status === "couldnt_download") return "it couldn't be downloaded";
  if (f.status === "couldnt_verify") return "it couldn't be verified";
  if (f.failure === null) return "an unknown reason";
  return CAUSES[f.failure.cause] ?? `an unknown reason, code W-${f.failure.code}`;
}

function planTexts(plan: TakeoverPlan): { title: string; text: string; small: string; subject: string; one: boolean } {
  const one = plan.count === 1;
  const subject = plan.name ?? "1 AddOn";
  const title = one ? `Let Brenmar UI update ${subject}?` : `Let Brenmar UI update ${plan.count} AddOns?`;
  let text: string;
  if (one) {
    text = plan.current !== 0 ? "It's already the right version and is kept as is." : "It will be replaced with Brenmar UI's version, after a backup.";
  } else {
    const parts: string[] = [];
    const verb = (n: number) => (n === 1 ? "is" : "are");
    if (plan.current === plan.count) parts.push(`All ${plan.count} are already the right version and are kept as is.`);
    else if (plan.current > 0) parts.push(`${plan.current} ${verb(plan.current)} already the right version and ${verb(plan.current)} kept as is.`);
    if (plan.replaced === plan.count) parts.push(`All ${plan.count} will be replaced with Brenmar UI's version, after a backup.`);
    else if (plan.replaced > 0) parts.push(`${plan.replaced} will be replaced with Brenmar UI's version, after a backup.`);
    text = parts.join(" ");
  }
  const them = one ? "it" : "them";
  const small =
    `${nameList(plan.by)} will still list ${them}: ignore ${plan.by.length === 1 ? "its" : "their"} updates for ` +
    `${one ? "it" : "these"}, or both apps will update ${them}.`;
  return { title, text, small, subject, one };
}

// The notice after a take-over: its tone and text (empty when nothing was done or failed).
export function takeOverNotice(reply: TakeOverReply, plan: TakeoverPlan): { tone: "ok" | "warn"; text: string } {
  const { subject, one } = planTexts(plan);
  const done = reply.done !== 0 ? `Brenmar UI now updates ${one && reply.failed.length === 0 ? subject : count(reply.done, "AddOn")}.` : "";
  if (reply.failed.length === 0) return { tone: "ok", text: done };
  const failed = nameList(reply.failed.map((f) => `${f.name} (${failureReason(f)})`));
  return { tone: "warn", text: `${done} ${failed} couldn't be taken over. Try again from its row.`.trim() };
}

export async function openTakeOver(page: UpdatersPage, addon: string, followUp: () => Promise<unknown> | unknown): Promise<void> {
  let plan: TakeoverPlan;
  try {
    plan = await page.call("addon_takeover_plan", { addon }, isTakeoverPlan);
  } catch (reason) {
    page.post({ tone: "warn", text: errorPair(reason).message });
    return;
  }
  const texts = planTexts(plan);
  await new Promise<void>((done) => {
    let handle: DialogHandle | null = null;
    let ran = false;
    let finished = false;
    const finish = async () => {
      if (finished) return;
      finished = true;
      if (ran) {
        await page.reloadAddonUpdates();
        await followUp();
      }
      done();
    };
    const cancel = button({ label: "Cancel", style: "sec", action: () => handle?.close() });
    const take = button({
      label: "Take over updates",
      style: "pri",
      action: async () => {
        takingOver = true;
        cancel.disabled = true;
        take.replaceChildren(spinner(), h("span", { class: "label" }, "Taking over…"));
        page.render();
        try {
          const reply = await page.call("addon_take_over", { addon }, isTakeOverReply);
          if (reply.install.game === page.shownGame) page.takeView(reply.install, false);
          const notice = takeOverNotice(reply, plan);
          if (notice.text !== "") page.post(notice);
        } catch (reason) {
          page.post({ tone: "bad", text: errorPair(reason).message });
        } finally {
          takingOver = false;
        }
        ran = true;
        handle?.close();
        await finish();
      },
    });
    handle = openDialog({
      title: texts.title,
      content: [h("p", {}, texts.text), h("p", { class: "small" }, texts.small)],
      buttons: [cancel, take],
      focus: take,
      // Closed while the take-over runs, the dialog finishes when the take-over does.
      onClose: () => {
        if (!takingOver) void finish();
      },
    });
  });
}

// --- the question --------------------------------------------------------------------

// The program's icon: the logo for Brenmar UI, the option's icon, else its first letter.
export function programMark(option: UpdaterOption | null): HTMLElement {
  const box = h("span", { class: "program-mark", "aria-hidden": "true" });
  if (option === null) {
    const mark = document.querySelector("#bar .mark");
    box.append(mark ? mark.cloneNode(true) : document.createTextNode("B"));
  } else if (option.icon) {
    box.append(h("img", { alt: "", src: option.icon, referrerpolicy: "no-referrer" }));
  } else {
    box.append(Array.from(option.name.trim())[0]?.toUpperCase() ?? "?");
  }
  return box;
}

// Asks how the add-ons are kept updated when the reply wants it; true when it asked.
export function askAddonUpdates(page: UpdatersPage, reply: AddonUpdatesReply): boolean {
  if (!reply.ask) return false;
  let chosen: string | null = null;
  let handle: DialogHandle | null = null;
  let continued = false;
  const group = uniqueId("updates");
  const go = button({
    label: "Continue",
    style: "pri",
    disabled: true,
    action: async () => {
      if (chosen === null) return;
      continued = true;
      handle?.close();
      await chooseForAll(page, chosen, () => page.refresh(true));
    },
  });
  const choice = (id: string, name: string, note: string, option: UpdaterOption | null) => {
    const input = h("input", { type: "radio", name: group, value: id });
    input.addEventListener("change", () => {
      chosen = id;
      go.disabled = false;
    });
    return h(
      "label",
      { class: "radio-row" },
      input,
      programMark(option),
      h("span", { class: "radio-text" }, h("span", { class: "radio-label" }, name), h("span", { class: "radio-note" }, note)),
    );
  };
  handle = openDialog({
    title: "How do you want to keep your AddOns updated?",
    content: [
      h("p", {}, "Brenmar UI always keeps its setup current: profiles, Edit Mode, the Cooldown Manager. This is only about the AddOns' own files."),
      h(
        "div",
        { class: "radio-group", role: "radiogroup", "aria-label": "Who updates the AddOns" },
        choice(BRENMAR, "Brenmar UI", "Installs and updates the pack's AddOns for you.", null),
        ...reply.options.map((o) =>
          choice(o.id, o.name, `Brenmar UI installs what's missing once. ${o.name} updates the AddOns it has after that.`, o),
        ),
      ),
      h("p", { class: "small" }, "You can change this anytime in Settings, under AddOns."),
    ],
    buttons: [go],
    onClose: () => {
      if (continued) return;
      void page
        .call("addon_updates_dismiss", {}, isAddonUpdatesReply)
        .then((kept) => (page.addonUpdates = kept))
        .catch(() => {});
    },
  });
  return true;
}
