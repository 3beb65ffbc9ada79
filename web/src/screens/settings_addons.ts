// Settings › AddOns: who updates the pack's add-ons, for all of them and for each one.
import { avatar } from "../blocks/layout";
import { closeMenu, menuIsOpen, openMenu, type MenuItem } from "../blocks/menu";
import { h, type Child } from "../dom";
import type { Page } from "../engine/page";
import type { AddonRow, InstallView } from "../replies";
import { count } from "../text";
import { BRENMAR, chooseForAll, chooseForOne, managerName, openTakeOver, programMark, takeOverRuns, type UpdatersPage } from "./addon_updaters";
import { radioGroup, settingRow } from "./settings_rows";

// What this module uses of the page.
export type AddonsSectionPage = Pick<Page, "addonUpdates" | "games" | "icons" | "refresh" | "view"> & UpdatersPage;

interface Updater {
  id: string;
  name: string;
  site: string;
  confirmed: boolean;
}

const OUTSIDE = ["installed_outside", "outside_current", "outside_behind"];

function updatersOf(view: InstallView): Updater[] {
  const list = view["updaters"];
  return Array.isArray(list)
    ? list.filter((u): u is Updater => typeof u === "object" && u !== null && typeof u.id === "string" && typeof u.name === "string" && typeof u.site === "string")
    : [];
}

const ableOf = (row: AddonRow): string[] => (Array.isArray(row["able"]) ? row["able"].filter((a): a is string => typeof a === "string") : []);
const distinct = (names: string[]) => [...new Set(names)];

// The line under an add-on's name.
export function addonLine(row: AddonRow, updaters: Updater[]): string {
  const able = ableOf(row);
  const outside = OUTSIDE.includes(row.status);
  if (outside && able.length === 0) return "Installed outside Brenmar UI: Update leaves it as it is";
  const site = (id: string) => updaters.find((u) => u.id === id)?.site ?? id;
  if (able.length > 0) return `Has a ${distinct(able.map(site)).join(" and a ")} project`;
  if (row["onDisk"] !== true) return "Not installed yet: Brenmar UI installs it first";
  const confirmed = updaters.filter((u) => u.confirmed);
  if (confirmed.length > 0) return `Not on ${distinct(confirmed.map((u) => u.site)).join(" or ")}: Brenmar UI keeps it`;
  return `${updaters.map((u) => u.name).join(" and ")} can't update AddOns it didn't install yet: Brenmar UI keeps it`;
}

export function addonsSection(page: AddonsSectionPage): Child[] {
  const reply = page.addonUpdates;
  const followUp = () => page.refresh(true);
  if (reply === null || reply.options.length === 0) {
    return [
      h(
        "section",
        { class: "card" },
        h("div", { class: "card-body" }, settingRow("Who updates third-party AddOns", "No AddOn manager was found on this PC, so Brenmar UI updates them.")),
      ),
    ];
  }
  const chosenName = reply.chosen === BRENMAR || !reply.options.some((o) => o.id === reply.chosen) ? "Brenmar UI" : managerName(page, reply.chosen);
  const segmented = radioGroup(
    "Set all AddOns to",
    [{ id: BRENMAR, label: "Brenmar UI", mark: programMark(null) }, ...reply.options.map((o) => ({ id: o.id, label: o.name, mark: programMark(o) }))],
    reply.mixed ? null : reply.chosen,
    (id) => void chooseForAll(page, id, followUp),
    { className: "segmented", disabled: takeOverRuns() },
  );
  const nodes: Child[] = [
    h(
      "section",
      { class: "card" },
      h(
        "div",
        { class: "card-body" },
        settingRow("Set all AddOns to", h("span", {}, `AddOns added later: ${chosenName}`, reply.mixed ? h("span", { class: "tag mixed" }, " Mixed") : null)),
        segmented,
      ),
    ),
  ];
  const view = page.view;
  if (view !== null && view.pack !== null) {
    const rows = view.pack.addons.filter((r) => r.selected && r.status !== "will_remove" && !r.key.startsWith("removed:"));
    const updaters = updatersOf(view);
    const game = page.games?.games.find((g) => g.id === view.game)?.name ?? view.game;
    nodes.push(
      h(
        "section",
        { class: "card" },
        h("header", { class: "card-head" }, h("h2", { class: "card-label" }, "Each AddOn"), h("div", { class: "card-items tag" }, `${game} · ${count(rows.length, "AddOn")}`)),
        h("div", { class: "card-body each-addon", role: "list" }, ...rows.map((r) => addonChoiceRow(page, r, updaters, followUp))),
      ),
    );
  }
  nodes.push(
    h(
      "p",
      { class: "note" },
      "Brenmar UI always keeps its own AddOns and your UI setup. Moving an AddOn to another app changes no files; moving one back is checked and asked first, with a backup.",
    ),
  );
  return nodes;
}

function addonChoiceRow(page: AddonsSectionPage, row: AddonRow, updaters: Updater[], followUp: () => Promise<void>): HTMLElement {
  const able = ableOf(row);
  const outside = OUTSIDE.includes(row.status);
  const current = typeof row["updatedBy"] === "string" ? row["updatedBy"] : null;
  let right: Child = null;
  if (able.length > 0) {
    const shown = current ?? "Brenmar UI";
    const option = page.addonUpdates?.options.find((o) => o.name === current) ?? null;
    const chooser = h(
      "button",
      {
        type: "button",
        class: "chooser-button",
        "aria-label": `Who updates ${row.name}`,
        "aria-haspopup": "menu",
        "aria-expanded": "false",
        disabled: takeOverRuns(),
      },
      programMark(current === null ? null : option),
      h("span", {}, shown),
      h("span", { class: "caret", "aria-hidden": "true" }, "▾"),
    );
    chooser.addEventListener("click", (event) => {
      event.stopPropagation();
      if (menuIsOpen() && chooser.getAttribute("aria-expanded") === "true") {
        closeMenu();
        return;
      }
      const item = (label: string, isCurrent: boolean, run: () => Promise<void>): MenuItem => ({
        label,
        current: isCurrent,
        trail: isCurrent ? [h("span", { class: "menu-check" }, " ✓")] : [],
        action: isCurrent ? () => {} : run,
      });
      openMenu(
        [
          item("Brenmar UI", current === null, () => openTakeOver(page, row.key, followUp)),
          ...able.map((id) => {
            const name = updaters.find((u) => u.id === id)?.name ?? managerName(page, id);
            return item(name, current === name, () => chooseForOne(page, row, id, followUp));
          }),
        ],
        chooser,
        null,
      );
    });
    right = chooser;
  } else if (!outside) {
    right = h("span", { class: "fixed-updater" }, "Brenmar UI");
  }
  return h(
    "div",
    { class: "set-row addon", role: "listitem" },
    avatar(row.name, page.icons[row.key] ?? null),
    h("div", { class: "set-text" }, h("span", { class: "set-title" }, row.name), h("span", { class: "set-sub" }, addonLine(row, updaters))),
    right === null ? null : h("div", { class: "set-control" }, right),
  );
}
