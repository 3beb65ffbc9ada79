// The Install tab: one screen per install state word, with its hero, information bars,
// the add-on list, the layout line and the foot with the last check.
import { button } from "../blocks/button";
import { hero, infoBar, progressBar } from "../blocks/status";
import { h, type Child } from "../dom";
import type { Page } from "../engine/page";
import { CHECKING } from "../engine/update_check";
import { icon } from "../icons";
import type { FootPart, Screen } from "../engine/screens";
import type { AddonRow, InstallView } from "../replies";
import { count, longMoment, nameList, shortDate } from "../text";
import { chooseFolder, openScanDialog, type FoldersPage } from "./game_folders";
import { addonList, statusChip, type ListPage } from "./install_list";
import { tabState } from "./install_tab";
import {
  changeSummary,
  installSummary,
  MAKER_KEY,
  manualHero,
  namesPart,
  packCounts,
  progressLabel,
  progressStep,
  updatesTitle,
  writeFailureGroups,
  writeFailureText,
  type Part,
} from "./install_words";

// What this module uses of the page.
export type InstallPage = Pick<
  Page,
  "batchPosition" | "busy" | "checkForUpdates" | "checking" | "clock" | "done" | "enqueue" | "firstInstall" | "folderError" | "games" | "lastRefusal" | "packTotal" | "progress" | "queue" | "readyVersion" | "run" | "running" | "slowRead" | "stale" | "tab" | "view" | "installRead"
> &
  ListPage &
  FoldersPage;

const partsOf = (parts: readonly Part[]): Child[] => parts.map((p) => (typeof p === "string" ? p : h("b", {}, p.b)));

const selectedIn = (view: InstallView, status: string): AddonRow[] =>
  (view.pack?.addons ?? []).filter((r) => r.selected && r.status === status);

function wholePackRuns(page: InstallPage): boolean {
  return page.running?.key === "*";
}

// "3 of 12" for the running whole pack; never goes back while one run lasts.
function runLabel(page: InstallPage): string {
  const total = page.packTotal;
  const step = progressStep({ changes: total?.changes ?? 0, own: total?.own ?? false }, page.progress);
  if (step === null) return "";
  const furthest = tabState(page).furthestStep(page.running, step.step);
  return progressLabel({ step: Math.min(furthest, step.total), total: step.total });
}

// What the busy hero and button say after their word: "3 of 12" for the whole pack
// (empty while it has one step), else the running item's place in its batch.
function stepLabel(page: InstallPage): string {
  if (wholePackRuns(page)) return runLabel(page);
  const at = page.batchPosition;
  return `${at} of ${at + page.queue.length}`;
}

// "Installing…" for a batch that began on a first install, else "Updating…".
function runningWord(page: InstallPage): string {
  return page.firstInstall ? "Installing…" : "Updating…";
}

function mainButton(page: InstallPage, view: InstallView, first: boolean): HTMLButtonElement {
  if (!page.busy) {
    const n = packCounts(view).all;
    return button({
      label: `${first ? "Install" : "Update"} ${count(n, "AddOn")}`,
      style: "pri",
      icon: "download",
      key: "install-main",
      action: () => page.enqueue({ key: "*", command: "install_all", args: {} }),
    });
  }
  const after = stepLabel(page);
  const label = `${runningWord(page)}${after === "" ? "" : ` ${after}`}`;
  return button({ label, style: "pri", icon: "download", disabled: true, key: "install-main-busy", action: () => {} });
}

function managerButtons(page: InstallPage, managers: Array<{ id: string | null; name: string }>): HTMLButtonElement[] {
  return managers.map((m) =>
    button({
      label: `Open ${m.name}`,
      style: "sec",
      icon: "external-link",
      action: async () => {
        try {
          await page.run("addon_updates_open", { who: m.id ?? m.name });
        } catch {
          // Failures of opening a manager are not shown.
        }
      },
    }),
  );
}

// What a run that could not read the list of what it installed tells, and what to do.
const RECORD_KEPT_ASIDE =
  "Brenmar UI couldn't read part of its list of the AddOns it installed, so it kept that list aside and carried over what it could read. " +
  "AddOns missing from the list show as installed outside: choose Manage with Brenmar UI in their menu to have Brenmar UI update them again.";

// The information bars every screen with a pack starts with.
function screenBars(page: InstallPage, view: InstallView): Child[] {
  const bars: Child[] = [];
  if (view.recordKeptAside) bars.push(infoBar({ tone: "bad", parts: [RECORD_KEPT_ASIDE] }));
  if (view.unchecked) {
    bars.push(infoBar({ tone: "warn", parts: ["Couldn't check your AddOns for updates with CurseForge. Brenmar UI tries again in a minute."] }));
  }
  const refusal = page.lastRefusal;
  if (refusal !== null && refusal.packId === (view.pack?.id ?? null)) bars.push(infoBar({ tone: "bad", parts: [refusal.error.message] }));
  const openFolder = tabState(page).openFolderError;
  if (openFolder !== null) bars.push(infoBar({ tone: "warn", parts: [openFolder] }));
  if (page.done) {
    let text = view.toLoad === "restart" ? " Restart the game" : view.toLoad === "reload" ? " Type /reload in game" : "";
    if (text !== "") text += `${view.apply ? ", then type /bren and press Apply in the Brenmar UI window" : ""}.`;
    bars.push(infoBar({ tone: "ok", parts: [h("b", {}, "Done."), text] }));
  }
  return bars;
}

function newSetupLine(page: InstallPage): HTMLElement {
  const running = page.running;
  const makerRuns = running !== null && (running.key === MAKER_KEY || (running.key === "*" && page.progress?.key === MAKER_KEY));
  const makerWaits = !makerRuns && (page.queue.some((q) => q.key === MAKER_KEY) || running?.key === "*");
  const side = makerRuns
    ? statusChip("Installing…", "act", "spinner")
    : makerWaits
      ? statusChip("Waiting", "off", "clock")
      : button({
          label: "Install",
          style: "sec",
          small: true,
          key: "new-setup",
          action: () => page.enqueue({ key: MAKER_KEY, command: "install_one", args: { addon: MAKER_KEY } }),
        });
  return h(
    "div",
    { class: "setup-line" },
    icon("layout-template"),
    h("span", { class: "text" }, h("b", {}, "New setup from Brenmar available."), " Profiles, layouts and Cooldown Manager."),
    side,
  );
}

function layoutLine(view: InstallView): Child {
  const names = (view.pack?.addons ?? []).filter((r) => r.interface && !r.selected).map((r) => r.name);
  return names.length > 0 ? h("p", { class: "layout-line" }, `Brenmar UI's layout is built on ${nameList(names)}.`) : null;
}

function checkingNow(page: InstallPage): boolean {
  return !page.busy && (page.checking || page.slowRead || page.stale);
}

function foot(page: InstallPage, view: InstallView): FootPart[] {
  const checking = checkingNow(page);
  // While an install runs the foot says so, and never that all is done.
  const parts: string[] = page.busy ? [runningWord(page)] : [];
  if (checking) parts.push(CHECKING);
  else if (view.checkedAt !== null) parts.push(`Checked for updates ${longMoment(view.checkedAt, page.clock.now())}`);
  if (!checking && view.automatic) parts.push("Updates install automatically");
  const recheck = button({
    label: "",
    ariaLabel: "Check for updates",
    title: "Check for updates",
    style: "ter",
    small: true,
    icon: "refresh-cw",
    disabled: checking,
    key: "foot-recheck",
    action: () => page.checkForUpdates(),
  });
  recheck.classList.add("icon-only");
  const result: FootPart[] = [
    { text: parts.join(" · "), icon: checking || page.busy ? "spinner" : view.state === "up_to_date" ? "circle-check" : "clock", button: recheck },
  ];
  if (view.release?.publishedAt != null) {
    result.push({ text: `Setup published ${shortDate(view.release.publishedAt)} · Release ${view.release.number}` });
  }
  return result;
}

// The bars of the rows that failed: verification, download, then one per write failure.
function failureBars(view: InstallView): Child[] {
  const nodes: Child[] = [];
  const verify = selectedIn(view, "couldnt_verify").map((r) => r.name);
  if (verify.length > 0) nodes.push(infoBar({ tone: "bad", parts: [...partsOf(namesPart(verify)), " couldn't be verified, so nothing was installed."] }));
  const download = selectedIn(view, "couldnt_download").map((r) => r.name);
  if (download.length > 0) nodes.push(infoBar({ tone: "bad", parts: [...partsOf(namesPart(download)), " couldn't be downloaded."] }));
  for (const group of writeFailureGroups(view.pack?.addons ?? [])) {
    nodes.push(infoBar({ tone: "bad", parts: partsOf(writeFailureText(group, view.drive)) }));
  }
  return nodes;
}

const updating = (view: InstallView) => view.state === "update_available" || view.state === "update_ready";

// While an install of the queue runs, the hero is the running one whatever the state
// word: a view read in the middle of a run does not count the add-on being written as
// something to do, so its word may already be "up_to_date".
function runningHero(page: InstallPage, view: InstallView): Child[] {
  const counts = packCounts(view);
  const first = page.firstInstall;
  const managers = updating(view) ? updatesTitle(view, counts).managers : [];
  return [
    hero({
      tone: "act",
      icon: first ? "download" : "circle-arrow-down",
      title: runningWord(page),
      subtitle: stepLabel(page) || (first ? installSummary(view, counts) : changeSummary(counts)),
      buttons: [...managerButtons(page, managers), mainButton(page, view, first)],
    }),
    updating(view) && view.newSetup ? newSetupLine(page) : null,
    ...(view.state === "install_failed" ? failureBars(view) : []),
  ];
}

function heroFor(page: InstallPage, view: InstallView): Child[] {
  if (page.busy) return runningHero(page, view);
  const counts = packCounts(view);
  switch (view.state) {
    case "ready_install":
      return [hero({ tone: "brand", icon: "download", title: "Ready to install", subtitle: installSummary(view, counts), buttons: [mainButton(page, view, true)] })];
    case "update_available":
    case "update_ready": {
      const updates = updatesTitle(view, counts);
      return [
        hero({
          tone: "act",
          icon: "circle-arrow-down",
          title: updates.title,
          subtitle: updates.subtitle,
          buttons: [...managerButtons(page, updates.managers), mainButton(page, view, false)],
        }),
        view.newSetup ? newSetupLine(page) : null,
      ];
    }
    case "install_failed": {
      // With no write failure at all, nothing in the AddOns was touched either.
      const keptAll = selectedIn(view, "couldnt_write").every((r) => r.failure?.kept === true);
      return [
        hero({
          tone: "bad",
          icon: "x",
          title: "The update didn't finish",
          subtitle: keptAll ? "Your AddOns were left as they were. Everything else is installed." : "Everything else is installed.",
          buttons: [button({ label: "Try again", style: "pri", icon: "refresh-cw", action: () => page.enqueue({ key: "*", command: "install_try_again", args: {} }) })],
        }),
        ...failureBars(view),
      ];
    }
    case "manual_addons": {
      const manual = selectedIn(view, "manual_install");
      const { title, line } = manualHero(manual);
      const single = manual.length === 1 ? manual[0]! : null;
      const check = button({
        label: "Check again",
        style: single?.hasPage ? "sec" : "pri",
        icon: "refresh-cw",
        action: async () => {
          page.done = false;
          await page.installRead(true);
        },
      });
      const buttons = single?.hasPage
        ? [
            button({
              label: "Open its page",
              style: "pri",
              icon: "external-link",
              action: async () => {
                try {
                  await page.run("install_open_page", { addon: single.key });
                } catch {
                  // Failures of opening a page are not shown.
                }
              },
            }),
            check,
          ]
        : [check];
      const total = (view.pack?.addons ?? []).filter((r) => r.selected).length + 1;
      const done = total - manual.length;
      const bar = progressBar(done, total, `${done} of ${total} installed`);
      bar.classList.add("ok");
      return [hero({ tone: "warn", icon: "triangle-alert", title, subtitle: h("span", {}, line, bar), buttons })];
    }
    case "outside_updates": {
      const behind = (view.pack?.addons ?? []).filter((r) => r.status === "outside_behind");
      // With no ticked row behind, "every one has a manager" would say nothing true.
      const ticked = behind.filter((r) => r.selected);
      if (ticked.length > 0 && ticked.every((r) => r.updatedBy !== null)) {
        const updates = updatesTitle(view, counts);
        return [
          hero({ tone: "act", icon: "circle-arrow-down", title: updates.title, subtitle: updates.subtitle, buttons: managerButtons(page, updates.managers) }),
        ];
      }
      const title = behind.length === 1 ? `An update for ${behind[0]!.name}` : `${behind.length} updates outside Brenmar UI`;
      return [hero({ tone: "act", icon: "circle-arrow-down", title, subtitle: "Brenmar UI is up to date. Update these where you installed them." })];
    }
    default:
      return [
        hero({
          tone: "ok",
          icon: "check",
          title: "Up to date",
          ...(view.automatic ? { subtitle: "Updates install automatically while Brenmar UI is running." } : {}),
        }),
      ];
  }
}

// The screens without a pack list, centred.
function plainScreen(page: InstallPage, view: InstallView): Screen | null {
  switch (view.state) {
    case "not_found": {
      const error = page.folderError;
      return {
        center: true,
        nodes: [
          hero({
            tone: "warn",
            icon: "folder-search",
            title: "We couldn't find World of Warcraft.",
            subtitle: "Scan for games or choose the folder.",
            buttons: [
              button({ label: "Scan for games", style: "pri", action: () => openScanDialog(page, () => {}) }),
              button({ label: "Choose folder…", style: "sec", action: () => chooseFolder(page, "install", () => {}) }),
            ],
          }),
          error !== null ? infoBar({ tone: "warn", parts: [error] }) : null,
        ],
      };
    }
    case "update_needed": {
      const ready = page.readyVersion;
      return {
        center: true,
        nodes: [
          hero({
            tone: "act",
            icon: "download",
            title: "Update Brenmar UI to install this version.",
            subtitle: ready !== null ? `Brenmar UI ${ready} is ready.` : "A newer Brenmar UI is needed. It shows here once it's downloaded.",
            buttons:
              ready !== null
                ? [
                    button({
                      label: "Restart to update",
                      style: "pri",
                      action: async () => {
                        try {
                          await page.run("app_update_restart");
                        } catch {
                          // Failures here are not shown.
                        }
                      },
                    }),
                  ]
                : [],
          }),
        ],
      };
    }
    case "no_pack":
      return { center: true, nodes: [hero({ tone: "off", icon: "clock", title: "Nothing to install yet." })] };
    case "not_ours":
      return {
        center: true,
        nodes: [
          hero({
            tone: "bad",
            icon: "x",
            title: "The update didn't finish",
            subtitle: "A BrenmarUI folder that isn't Brenmar UI's is in your AddOns. Nothing was changed.",
            buttons: [button({ label: "Try again", style: "pri", icon: "refresh-cw", action: () => page.installRead(false) })],
          }),
        ],
      };
    default:
      return view.pack === null ? { center: true, nodes: [hero({ tone: "off", icon: "clock", title: "Nothing to install yet." })] } : null;
  }
}

// Keeps the page's scroll place for the same list, and starts at the top for another.
function keepScroll(page: InstallPage, view: InstallView): void {
  const state = tabState(page);
  const body = document.getElementById("body");
  if (body === null) return;
  if (!body.dataset["installScroll"]) {
    body.dataset["installScroll"] = "1";
    body.addEventListener("scroll", () => {
      if (page.tab === "install" && page.view !== null) state.scrollTop = body.scrollTop;
    });
  }
  const list = `${view.game}|${view.pack?.id ?? ""}`;
  if (list !== state.listFor) {
    state.listFor = list;
    state.scrollTop = 0;
  }
  const top = state.scrollTop;
  queueMicrotask(() => {
    body.scrollTop = top;
  });
}

export function installScreen(page: InstallPage): Screen {
  const view = page.view;
  if (view === null) {
    const game = page.games?.selected.name ?? "";
    return { center: true, nodes: [hero({ tone: "off", icon: "spinner", title: `Checking WoW ${game}…` })] };
  }
  const plain = plainScreen(page, view);
  if (plain !== null) return plain;
  keepScroll(page, view);
  return {
    nodes: [...screenBars(page, view), ...heroFor(page, view), addonList(page, view), layoutLine(view)],
    foot: foot(page, view),
    ownsFoot: true,
  };
}
