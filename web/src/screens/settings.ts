// Settings: the side navigation over six sections and the pane of the current one.
// General, Updates, Account and About are here; AddOns and Games have their modules.
import { button } from "../blocks/button";
import { openDialog } from "../blocks/dialog";
import { avatar } from "../blocks/layout";
import { closeMenu } from "../blocks/menu";
import { infoBar } from "../blocks/status";
import { h, type Child } from "../dom";
import type { Page } from "../engine/page";
import type { Screen } from "../engine/screens";
import { icon, type IconName } from "../icons";
import { loadLicences } from "../licences_loader";
import { relativeMoment, shortDate } from "../text";
import type { Games } from "./games_bar";
import { addonsSection, type AddonsSectionPage } from "./settings_addons";
import { gamesSection, readGamesSeen, type GamesSectionPage } from "./settings_games";
import { radioGroup, settingRow, toggle } from "./settings_rows";
import { linkButton, makerSiteName, SERVICE_SITE, type LinkPage } from "./site_names";

// What this module uses of the page.
export type SettingsPage = Pick<
  Page,
  "checkForUpdates" | "checking" | "chooseTab" | "clock" | "games" | "installRead" | "refresh" | "reloadAddonUpdates" | "render" | "run" | "session" | "settingsSection" | "settingsWarning" | "showError" | "tab" | "update" | "version" | "view"
> &
  AddonsSectionPage &
  GamesSectionPage &
  LinkPage;

export const SECTIONS: ReadonlyArray<{ id: string; label: string; icon: IconName }> = [
  { id: "general", label: "General", icon: "sliders-horizontal" },
  { id: "updates", label: "Updates", icon: "refresh-cw" },
  { id: "addons", label: "AddOns", icon: "puzzle" },
  { id: "games", label: "Games", icon: "gamepad-2" },
  { id: "account", label: "Account", icon: "user" },
  { id: "about", label: "About", icon: "info" },
];

const COPIED_MS = 2_500;

// The text of "Copy details for support": no account, name or path.
export function supportDetails(version: string, game: string, release: number | null, beta: boolean): string {
  const setup = release === null ? "Setup release: none read" : `Setup release ${release}${beta ? " (beta)" : ""}`;
  return [`Brenmar UI ${version}`, `Game: ${game}`, setup].join("\n");
}

// The update status of the App row.
export function updateStatus(page: SettingsPage): string {
  const update = page.update;
  if (page.checking) return "Checking…";
  if (update?.ready) return `Version ${update.ready} is ready`;
  // No installer here: the program updates itself once it is in a folder it can write to.
  if (update?.protected) return `Version ${update.protected} is out: it installs once Brenmar UI is in a folder you can write to`;
  const words: Record<string, string> = { up_to_date: "Up to date", unreachable: "Couldn't check", not_trusted: "The update couldn't be verified" };
  return words[update?.last ?? ""] ?? "";
}

export class Settings {
  private copied = false;
  private copiedTimer: number | null = null;
  private movedTimer: number | null = null;

  constructor(
    private readonly games: Games,
    private readonly signOut: (page: SettingsPage) => Promise<void>,
  ) {}

  // Opens a section: clears the warning and any open menu; Games and AddOns read again.
  open(page: SettingsPage, section: string): void {
    page.settingsSection = section;
    page.settingsWarning = null;
    closeMenu();
    if (section === "games") void readGamesSeen(page, this.games);
    if (section === "addons") void page.reloadAddonUpdates().then(() => page.render());
    if (page.tab === "settings") page.render();
    else page.chooseTab("settings");
  }

  screen(page: SettingsPage): Screen {
    const current = SECTIONS.find((s) => s.id === page.settingsSection) ?? SECTIONS[0]!;
    if (current.id === "games" && this.games.known === null) void this.games.readKnown(page).then(() => this.games.known !== null && page.render());
    const nav = h(
      "nav",
      { class: "set-nav", "aria-label": "Settings" },
      // The title sits on the heading alone: on the nav it would show over every
      // section button under the pointer.
      h("h2", { class: "set-nav-title", title: "Settings" }, "Settings"),
      ...SECTIONS.map((s) => {
        const b = h(
          "button",
          { type: "button", class: "set-nav-item", "aria-current": s.id === current.id ? "page" : null },
          icon(s.icon),
          h("span", {}, s.label),
        );
        b.addEventListener("click", () => this.open(page, s.id));
        return b;
      }),
    );
    const body: Child[] = current.id === "games" ? gamesSection(page, this.games) : [h("h1", { class: "pane-title" }, current.label), ...this.section(page, current.id)];
    if (page.settingsWarning !== null) body.push(infoBar({ tone: "warn", parts: [page.settingsWarning] }));
    return { nodes: [h("div", { class: "settings" }, nav, h("div", { class: "pane", role: "region", "aria-label": current.label }, ...body))] };
  }

  private section(page: SettingsPage, id: string): Child[] {
    switch (id) {
      case "updates":
        return this.updates(page);
      case "addons":
        return addonsSection(page);
      case "account":
        return this.account(page);
      case "about":
        return this.about(page);
      default:
        return this.general(page);
    }
  }

  private general(page: SettingsPage): Child[] {
    const choice = page.session?.onClose ?? "keep";
    return [
      cardOf("When I close Brenmar UI", [
        radioGroup(
          "When I close Brenmar UI",
          [
            { id: "keep", label: "Keep running", note: "Brenmar UI stays in the notification area, so installs and updates can finish. Quit it from there." },
            { id: "quit", label: "Quit", note: "Closing the window quits Brenmar UI. An install that's running finishes first." },
          ],
          choice,
          (id) =>
            void (async () => {
              try {
                await page.run("on_close_set", { choice: id });
              } catch (reason) {
                page.showError(reason);
              }
              await page.refresh(true);
            })(),
        ),
      ]),
    ];
  }

  private updates(page: SettingsPage): Child[] {
    const update = page.update;
    const parts = [`Version ${page.version}`, updateStatus(page)];
    if (!page.checking && update?.checkedAt != null) {
      parts.push(`Checked ${relativeMoment(update.checkedAt, page.clock.now())}`);
      this.renderWhenMoved(page, update.checkedAt);
    }
    const appButton = update?.ready
      ? button({
          label: "Restart to update",
          style: "pri",
          small: true,
          action: async () => {
            try {
              await page.run("app_update_restart");
            } catch (reason) {
              page.showError(reason);
            }
          },
        })
      : button({ label: "Check for updates", style: "sec", small: true, icon: "refresh-cw", disabled: page.checking, action: () => page.checkForUpdates() });
    const release = page.view?.release ?? null;
    const beta = page.session?.beta ?? false;
    const setup =
      release === null
        ? "Not read yet"
        : [`Release ${release.number}`, release.publishedAt === null ? "" : `Published ${shortDate(release.publishedAt)}`, beta ? "Beta setup release" : ""]
            .filter(Boolean)
            .join(" · ");
    const setting = (command: string) => async (on: boolean) => {
      try {
        await page.run(command, { on });
      } catch (reason) {
        page.showError(reason);
      }
      await page.installRead(true);
    };
    return [
      cardOf("App", [
        settingRow("Brenmar UI", parts.filter(Boolean).join(" · "), appButton),
        settingRow("How app updates install", "A new version downloads by itself, then waits for Restart to update. Nothing installs while you play."),
      ]),
      cardOf("Your setup", [
        settingRow("Setup", setup),
        settingRow(
          "Get beta setup releases",
          "Get new setup releases before everyone else. These releases may still have issues. This doesn't affect app updates.",
          toggle("Get beta setup releases", beta, setting("beta_set")),
        ),
        settingRow(
          "Install setup updates automatically",
          "Installs setup and AddOn updates while Brenmar UI is running. First-time installs still need your click.",
          toggle("Install setup updates automatically", page.session?.autoUpdate ?? false, setting("auto_update_set")),
        ),
      ]),
    ];
  }

  private account(page: SettingsPage): Child[] {
    const session = page.session;
    const account = session?.account;
    const admin = session?.state === "admin";
    return [
      cardOf("Account", [
        account
          ? h(
              "div",
              { class: "identity" },
              avatar(account.displayName, account.avatar),
              h(
                "div",
                { class: "set-text" },
                h("span", { class: "set-title" }, account.displayName, admin ? h("span", { class: "badge" }, "Admin") : null),
                h("span", { class: "set-sub" }, `Signed in with ${SERVICE_SITE}${admin ? " · Admin access, with the Creator" : ""}`),
              ),
              h("div", { class: "set-control" }, linkButton(page, `Manage on ${SERVICE_SITE}`, "connected_apps", "sec")),
            )
          : null,
        settingRow(
          "Sign out",
          "Signs out of Brenmar UI on this PC. Your AddOns and your setup stay installed.",
          button({ label: "Sign out", style: "sec", small: true, icon: "log-out", action: () => this.signOut(page) }),
        ),
      ]),
    ];
  }

  private about(page: SettingsPage): Child[] {
    const maker = makerSiteName(page.session?.freeSiteUrl ?? "");
    const mark = document.querySelector("#bar .mark")?.cloneNode(true) ?? null;
    return [
      cardOf("About", [
        h(
          "div",
          { class: "identity" },
          h("span", { class: "about-logo" }, mark),
          h(
            "div",
            { class: "set-text" },
            h("span", { class: "set-title" }, "Brenmar UI"),
            h("span", { class: "set-sub" }, `Version ${page.version} · Brenmar's World of Warcraft interface, in one click`),
          ),
          maker === "" ? null : h("div", { class: "set-control" }, linkButton(page, maker, "free_site", "sec")),
        ),
        settingRow(
          "Open-source licences",
          "The fonts (SIL Open Font License), the icons (Lucide, ISC and MIT) and the libraries the app is built with.",
          button({ label: "View licences", style: "sec", small: true, action: () => showLicences(page) }),
        ),
        settingRow(
          "Copy details for support",
          "The app's version, the game in use and the setup's release, to paste in a message to Brenmar. No account, name, path or file names.",
          button({
            label: this.copied ? "Copied" : "Copy",
            style: "sec",
            small: true,
            icon: this.copied ? "check" : "copy",
            key: "copy details",
            action: () => this.copy(page),
          }),
        ),
      ]),
    ];
  }

  // The relative time changes a whole minute after the check, whatever the clock's
  // minute: render again then.
  private renderWhenMoved(page: SettingsPage, checkedAt: number): void {
    const now = page.clock.now();
    const minutes = Math.floor((now - checkedAt) / 60_000);
    if (this.movedTimer !== null) page.clock.clearTimeout(this.movedTimer);
    this.movedTimer = null;
    if (minutes < 0 || minutes >= 60) return;
    this.movedTimer = page.clock.setTimeout(() => {
      this.movedTimer = null;
      if (page.tab === "settings" && page.settingsSection === "updates") page.render();
    }, checkedAt + (minutes + 1) * 60_000 - now);
  }

  private async copy(page: SettingsPage): Promise<void> {
    const release = page.view?.release?.number ?? null;
    const text = supportDetails(page.version, page.games?.selected.name ?? "", release, page.session?.beta ?? false);
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      page.settingsWarning = "Couldn't copy. Try again.";
      return;
    }
    this.copied = true;
    if (this.copiedTimer !== null) page.clock.clearTimeout(this.copiedTimer);
    this.copiedTimer = page.clock.setTimeout(() => {
      this.copied = false;
      this.copiedTimer = null;
      page.render();
    }, COPIED_MS);
  }
}

function cardOf(label: string, rows: Child[]): HTMLElement {
  return h("section", { class: "card set-card" }, h("header", { class: "card-head" }, h("h2", { class: "card-label" }, label)), h("div", { class: "card-body" }, ...rows));
}

export async function showLicences(page: SettingsPage): Promise<void> {
  try {
    const licences = await loadLicences();
    const close = button({ label: "Close", style: "sec", action: () => dialog.close() });
    const dialog = openDialog({
      title: "Open-source licences",
      content: [
        h(
          "div",
          { class: "licences", tabindex: 0 },
          ...licences.map((l) =>
            h("section", { class: "licence" }, h("h3", {}, `${l.name} ${l.version}`, h("span", { class: "tag" }, l.licence)), h("pre", {}, l.text)),
          ),
        ),
      ],
      buttons: [close],
      focus: close,
    });
  } catch (reason) {
    page.showError(reason);
  }
}
