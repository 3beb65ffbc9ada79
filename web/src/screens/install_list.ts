// The add-on list of the Install tab: the maker's row and the pack's rows in their
// frozen order, grouped when the managed part is long, then the rows other managers
// update and the rows installed outside; each row with its tick, icon, lines, the
// button or chip of its status and its menu.
import { errorPair } from "../bridge";
import { button } from "../blocks/button";
import { hooks } from "../blocks/hooks";
import { card, tip } from "../blocks/layout";
import { rowMenu, type MenuItem } from "../blocks/menu";
import { spinner } from "../blocks/status";
import { h, type Child } from "../dom";
import type { Page } from "../engine/page";
import { icon, TONE_ICONS, type IconName, type Tone } from "../icons";
import { isInstallView, type AddonRow, type InstallView } from "../replies";
import { openUninstallDialog, type UninstallPage } from "./install_dialogs";
import { tabState } from "./install_tab";
import { chooseForOne, managerName, openTakeOver, type UpdatersPage } from "./addon_updaters";
import {
  chipOf,
  GROUPING_FROM,
  groupLabel,
  isFailed,
  isOutside,
  LIST_GROUPS,
  MAKER_KEY,
  makerRow,
  managerIdOf,
  rowLine,
} from "./install_words";

// What this module uses of the page.
export type ListPage = Pick<Page, "call" | "cancel" | "enqueue" | "icons" | "progress" | "queue" | "run" | "running" | "showError" | "shownGame" | "sortRows" | "takeView"> &
  UpdatersPage &
  UninstallPage;

export function statusChip(label: string, tone: Tone, mark: IconName | "spinner" = TONE_ICONS[tone]): HTMLSpanElement {
  return h("span", { class: `chip ${tone}` }, mark === "spinner" ? spinner() : icon(mark), h("span", {}, label));
}

const install = (key: string, command = "install_one") => ({ key, command, args: { addon: key } });

// What a row is doing in the queue now.
interface RowActivity {
  uninstalling: boolean;
  runs: boolean;
  queued: boolean;
  waits: boolean;
}

function activityOf(page: ListPage, row: AddonRow): RowActivity {
  const running = page.running;
  const uninstalling = running?.command === "install_uninstall" && running.key === row.key;
  const runs = !uninstalling && running !== null && (page.progress?.key === row.key || running.key === row.key);
  const queued = page.queue.some((q) => q.key === row.key);
  const inWholePack =
    running?.key === "*" && (row.selected || row.key === MAKER_KEY) && (row.status === "missing" || row.status === "update_available");
  return { uninstalling, runs, queued, waits: !runs && !uninstalling && (queued || inWholePack) };
}

function menuItems(page: ListPage, row: AddonRow): MenuItem[] {
  const openFolder: MenuItem = { label: "Open folder", action: () => openAddonFolder(page, row.key) };
  if (row.key === MAKER_KEY) return row.status === "missing" ? [] : [openFolder];
  if (row.status === "will_remove") return [];
  const items: MenuItem[] = [];
  if (row.onDisk) items.push(openFolder);
  if (row.hasPage) items.push({ label: "View on CurseForge", action: () => openPage(page, row.key) });
  if (row.updatedBy !== null) {
    items.push({ label: "Manage updates with Brenmar UI…", action: () => openTakeOver(page, row.key, () => {}) });
  } else if (isOutside(row.status)) {
    items.push({ label: "Manage with Brenmar UI", action: () => page.enqueue(install(row.key, "install_use_brenmar")) });
  } else if (row.onDisk && row.selected && row.hasPage) {
    items.push({ label: "Reinstall", action: () => page.enqueue(install(row.key, "install_use_brenmar")) });
  }
  for (const id of row.able) {
    const name = managerName(page, id);
    if (name === row.updatedBy) continue;
    items.push({ label: `Let ${name} manage updates`, action: () => chooseForOne(page, row, id, () => {}) });
  }
  if (row.onDisk) items.push({ label: "Uninstall…", danger: true, action: () => openUninstallDialog(page, row) });
  return items;
}

export async function openAddonFolder(page: ListPage, key: string): Promise<void> {
  const state = tabState(page);
  try {
    await page.run("install_open_folder", { addon: key });
    state.openFolderError = null;
  } catch (reason) {
    state.openFolderError = errorPair(reason).message;
  }
}

export async function openPage(page: ListPage, key: string): Promise<void> {
  try {
    await page.run("install_open_page", { addon: key });
  } catch {
    // The browser did not open: nothing on this tab to say.
  }
}

// Rows whose tick the user changed: drawn again even when their record is the same.
const touched = new WeakSet<HTMLElement>();

async function select(page: ListPage, row: AddonRow, box: HTMLInputElement): Promise<void> {
  const element = box.closest<HTMLElement>(".row");
  if (element) touched.add(element);
  box.disabled = true;
  hooks.before();
  try {
    const view = await page.call("install_select_addon", { addon: row.key, selected: box.checked }, isInstallView);
    if (view.game === page.shownGame) page.takeView(view, false);
  } catch (reason) {
    page.showError(reason);
  }
  await hooks.after();
}

// The first two letters or digits of a name, for rows without an icon.
export function initials(name: string): string {
  const letters = Array.from(name).filter((c) => /[\p{L}\p{N}]/u.test(c));
  return letters.slice(0, 2).join("").toUpperCase() || "?";
}

function rowIcon(page: ListPage, row: AddonRow): HTMLElement {
  if (row.key === MAKER_KEY) {
    const mark = document.querySelector("#bar .mark")?.cloneNode(true);
    return h("span", { class: "row-icon maker", "aria-hidden": "true" }, mark instanceof SVGElement ? mark : "B");
  }
  const tile = h("span", { class: "row-icon", "aria-hidden": "true" }, initials(row.name));
  const picture = page.icons[row.key];
  if (picture) {
    const img = h("img", { alt: "", referrerpolicy: "no-referrer", src: picture });
    img.addEventListener("error", () => tile.replaceChildren(initials(row.name)));
    tile.replaceChildren(img);
  }
  return tile;
}

function rowSide(page: ListPage, view: InstallView, row: AddonRow, frozen: string, act: RowActivity, manualCount: number): Child[] {
  if (act.uninstalling) return [statusChip("Uninstalling…", "act", "spinner")];
  if (act.runs) {
    const installing = (frozen === "missing" || row.status === "installing") && row.status !== "updating";
    const word = installing ? "Installing" : "Updating";
    const percent = page.progress?.key === row.key ? page.progress.percent : null;
    const fill = h("div", { class: "fill" });
    if (percent !== null) fill.style.width = `${percent}%`;
    return [
      h(
        "div",
        {
          class: percent === null ? "row-progress sweep" : "row-progress",
          role: "progressbar",
          "aria-label": `${word} ${row.name}`,
          "aria-valuemin": 0,
          "aria-valuemax": 100,
          "aria-valuenow": percent,
        },
        fill,
      ),
      statusChip(percent === null ? `${word}…` : `${word} · ${percent}%`, "act", "spinner"),
    ];
  }
  if (act.waits) {
    const cancel = act.queued
      ? button({ label: "Cancel", style: "ter", small: true, key: `cancel:${row.key}`, action: () => page.cancel(row.key) })
      : null;
    return [cancel, statusChip("Waiting", "off", "clock")];
  }
  const s = row.status;
  const chip = () => {
    const c = chipOf(s);
    return statusChip(c.label, c.tone);
  };
  if (row.selected && (s === "missing" || s === "update_available")) {
    const label = s === "missing" ? "Install" : "Update";
    return [button({ label, style: "sec", small: true, icon: "download", key: `row:${row.key}`, action: () => page.enqueue(install(row.key)) })];
  }
  let action: HTMLButtonElement | null = null;
  if (row.selected && isFailed(s) && row.key !== MAKER_KEY) {
    action = button({ label: "Try again", style: "sec", small: true, icon: "refresh-cw", key: `row:${row.key}`, action: () => page.enqueue(install(row.key)) });
  } else if (s === "changed_locally" || s === "installed_separately") {
    action = button({
      label: "Use Brenmar's version",
      style: "sec",
      small: true,
      key: `row:${row.key}`,
      action: () => page.enqueue(install(row.key, "install_use_brenmar")),
    });
  } else if (row.selected && s === "manual_install" && row.hasPage && manualCount > 1) {
    action = button({ label: "Open page", style: "sec", small: true, icon: "external-link", key: `row:${row.key}`, action: () => openPage(page, row.key) });
  } else if (s === "outside_behind" && row.updatedBy !== null) {
    const id = managerIdOf(row.updatedBy, view) ?? row.updatedBy;
    action = button({
      label: `Update in ${row.updatedBy}`,
      style: "sec",
      small: true,
      icon: "external-link",
      key: `row:${row.key}`,
      action: async () => {
        try {
          await page.run("addon_updates_open", { who: id });
        } catch {
          // The manager did not open: nothing to say here.
        }
      },
    });
  }
  return [action, chip()];
}

function addonRowElement(page: ListPage, view: InstallView, row: AddonRow, frozen: string, manualCount: number, others: boolean): HTMLElement {
  const act = activityOf(page, row);
  const outside = isOutside(row.status);
  const maker = row.key === MAKER_KEY;
  let tick: Child = null;
  let box: HTMLInputElement | null = null;
  if (maker) {
    tick = h("span", { class: "row-tick lock", title: "Always installed" }, icon("lock"));
  } else if (row.status !== "will_remove" && !outside) {
    box = h("input", { type: "checkbox", class: "row-check", "aria-label": row.name, disabled: act.runs || act.waits });
    box.checked = row.selected;
    const b = box;
    b.addEventListener("change", () => void select(page, row, b));
    tick = h("span", { class: "row-tick" }, box);
  } else {
    tick = h("span", { class: "row-tick" });
  }
  const tags: Child[] = [
    row.new ? h("span", { class: "row-tag new" }, "New") : null,
    row.beta ? h("span", { class: "row-tag beta" }, "Beta") : null,
  ];
  const classes = ["row", !row.selected && !outside ? "dim" : "", maker ? "maker" : "", act.runs ? "running" : ""];
  const element = h(
    "div",
    { class: classes.filter(Boolean).join(" "), role: "listitem", "data-key": row.key },
    tick,
    rowIcon(page, row),
    h(
      "div",
      { class: "row-main" },
      h("div", { class: "row-title" }, h("span", { class: "row-name" }, row.name), ...tags),
      h("span", { class: "row-line" }, rowLine(row, view, others)),
      row.profileWarning !== null ? h("span", { class: "row-warning" }, icon("triangle-alert"), row.profileWarning) : null,
    ),
    h("div", { class: "row-side" }, ...rowSide(page, view, row, frozen, act, manualCount)),
  );
  const menuShown = !act.uninstalling && !act.runs && !act.waits;
  const items = menuShown ? menuItems(page, row) : [];
  element.append(items.length > 0 ? rowMenu(row.name, () => menuItems(page, row), element) : h("span", { class: "more-space" }));
  if (box !== null) {
    const b = box;
    element.addEventListener("click", (event) => {
      const target = event.target;
      if (b.disabled || !(target instanceof Element) || target.closest("button, input, a, label, select, textarea")) return;
      b.checked = !b.checked;
      b.dispatchEvent(new Event("change"));
    });
  }
  return element;
}

function partHead(label: string, n: number | null, mark?: IconName, tone?: Tone): HTMLElement {
  return h(
    "div",
    { class: `list-head ${tone ?? ""}`.trim(), role: "presentation" },
    mark ? icon(mark) : null,
    h("span", {}, n === null ? label : `${label} · ${n}`),
  );
}

function sectionHead(label: string, n: number): HTMLElement {
  return h("div", { class: "list-section", role: "presentation" }, h("span", {}, `${label} (${n})`));
}

export function addonList(page: ListPage, view: InstallView): HTMLElement {
  const pack = view.pack!;
  const maker = makerRow(view);
  const due = page.sortRows;
  page.sortRows = false;
  const arranged = tabState(page).order.arrange(`${view.game}|${pack.id}`, [maker, ...pack.addons], due);
  const manualCount = pack.addons.filter((r) => r.selected && r.status === "manual_install").length;
  const others = view.updaters.length > 0 || view.updater !== null;
  // Everything a row is drawn from besides its own record and activity: only that, so
  // a view that changed elsewhere (the time of the last check, the progress) keeps the
  // rows in place, and a click on one is never lost to a row drawn anew under it.
  const shared = JSON.stringify([view.game, view.updater, view.updaters, page.addonUpdates?.options.map((o) => [o.id, o.name]) ?? [], manualCount, others]);
  const state = tabState(page);
  const drawn = new Map<string, { drawnFrom: string; element: HTMLElement }>();
  // Only rows still in the document can be taken over: their buttons kept up with the
  // busy keys. The old list leaves the document in one step, so that its rows move into
  // the new one without being taken out of the document one by one.
  const connected = new Set([...state.rows].filter(([, r]) => r.element.isConnected).map(([key]) => key));
  state.rows.values().next().value?.element.closest(".rows")?.remove();
  const rowOf = (x: { row: AddonRow; frozen: string }) => {
    const act = activityOf(page, x.row);
    const percent = act.runs && page.progress?.key === x.row.key ? page.progress.percent : null;
    const drawnFrom = JSON.stringify([x.row, x.frozen, act, percent, page.icons[x.row.key] ?? null, shared]);
    const last = state.rows.get(x.row.key);
    const element =
      last !== undefined && last.drawnFrom === drawnFrom && connected.has(x.row.key) && !touched.has(last.element)
        ? last.element
        : addonRowElement(page, view, x.row, x.frozen, manualCount, others);
    drawn.set(x.row.key, { drawnFrom, element });
    return element;
  };

  const counted = pack.addons.filter((r) => r.status !== "will_remove" && !isOutside(r.status));
  const managedCount = 1 + counted.filter((r) => r.selected).length;
  const head = [
    h("span", { class: "list-count" }, `Brenmar UI manages ${managedCount} of ${1 + counted.length}`),
    tip("Unticked AddOns are never removed, disabled or changed. Brenmar UI just leaves them alone."),
  ];

  const managed = arranged.filter((x) => !isOutside(x.frozen));
  const byManager = new Map<string, typeof arranged>();
  const outsideOnly: typeof arranged = [];
  for (const x of arranged) {
    if (!isOutside(x.frozen)) continue;
    if (x.row.updatedBy !== null) {
      const list = byManager.get(x.row.updatedBy) ?? [];
      list.push(x);
      byManager.set(x.row.updatedBy, list);
    } else {
      outsideOnly.push(x);
    }
  }

  const body: Child[] = [];
  if (byManager.size > 0 || outsideOnly.length > 0) {
    body.push(sectionHead("Managed by Brenmar UI", managed.filter((x) => x.row.status !== "will_remove").length));
  }
  if (managed.length >= GROUPING_FROM) {
    for (const group of LIST_GROUPS) {
      const members = managed.filter((x) => group.tones.includes(chipOf(x.frozen).tone));
      if (members.length === 0) continue;
      const label = groupLabel(group, members.map((x) => x.frozen));
      body.push(h("div", { class: `list-group ${group.className}`, role: "group", "aria-label": label }, partHead(label, members.length, group.icon, group.className), ...members.map(rowOf)));
    }
  } else {
    body.push(...managed.map(rowOf));
  }
  for (const [name, list] of byManager) body.push(sectionHead(`Updated by ${name}`, list.length), ...list.map(rowOf));
  if (outsideOnly.length > 0) body.push(sectionHead("Installed outside Brenmar UI", outsideOnly.length), ...outsideOnly.map(rowOf));

  state.rows = drawn;
  return card("AddOns", head, [h("div", { class: "rows", role: "list" }, ...body)], "included");
}
