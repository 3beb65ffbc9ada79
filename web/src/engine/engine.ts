// The page engine: the start, the refresh loop with its render key, install reads, the
// pending questions, the window controls, the check for updates, the notices and the
// self-update banner, and the choice of the screen. It owns the page state; screens
// read it and call its actions. The bridge, the clock and the storage are passed in.
import { errorPair, type Args, type CommandError, type Invoke } from "../bridge";
import { button } from "../blocks/button";
import { openDialog, type DialogHandle } from "../blocks/dialog";
import { setBlockHooks } from "../blocks/hooks";
import { closeMenu } from "../blocks/menu";
import { hero, spinner } from "../blocks/status";
import type { Clock } from "../clock";
import { h, type Child } from "../dom";
import { icon } from "../icons";
import {
  expectReply,
  isAddonUpdatesReply,
  isAppInfo,
  isCreatorReply,
  isAppUpdateState,
  isBoolean,
  isCheckForUpdatesReply,
  isGameListReply,
  isInstallProgress,
  isInstallView,
  isNullableText,
  isRecord,
  orNull,
  isSessionReply,
  isText,
  SIGNED_IN_WORDS,
  BAD_REPLY,
  type AddonUpdatesReply,
  type AppUpdateState,
  type CreatorReply,
  type GameListReply,
  type InstallProgress,
  type InstallView,
  type SessionReply,
} from "../replies";
import { listKey, type PageStorage } from "../storage";
import { runFailed, runTotal } from "../screens/install_words";
import { Frame } from "./frame";
import { NoticeStack, type ExtraNotice } from "./notice_stack";
import type { Screen, Screens, Tab } from "./screens";

export interface QueueItem {
  key: string; // "*" for the whole pack, else the add-on key
  command: string;
  args: Args;
}

export interface PackTotal {
  changes: number;
  own: boolean; // the maker's own add-on is part of it
  newSetup: boolean;
}

export const TIMINGS = {
  refresh: 1000,
  reread: 4000,
  focusRefresh: 60_000,
  progress: 500,
  checkingSpinner: 700,
  // A poll or the start that gets no answer in this time counts as failed.
  answerTimeout: 10_000,
} as const;

export const START_FAILURE = "The app could not read its own build information.";
export const CHECKING = "Checking for updates…";

export interface EngineDeps {
  invoke: Invoke;
  clock: Clock;
  storage: PageStorage;
  screens: Screens;
}

export class Engine {
  readonly clock: Clock;
  readonly storage: PageStorage;
  private readonly invokeFn: Invoke;
  private readonly screens: Screens;
  private readonly frame = new Frame();
  readonly notices: NoticeStack;

  // Page state.
  version = "";
  session: SessionReply | null = null;
  games: GameListReply | null = null;
  update: AppUpdateState | null = null;
  updateKey: string | null = null;
  readyVersion: string | null = null;
  view: InstallView | null = null;
  stale = false;
  shownGame: string | null = null;
  tab: Tab = "install";
  settingsSection = "general";
  errorLine: string | null = null;
  infoLine: string | null = null;
  settingsWarning: string | null = null;
  checking = false;
  done = false;
  icons: Record<string, string> = {};
  sortRows = false;
  creator: CreatorReply | null = null;
  addonUpdates: AddonUpdatesReply | null = null;
  switching = false;
  // Why the last folder choice failed (the not_found screen shows it).
  folderError: string | null = null;

  // The install queue: one command runs at a time; "*" is the whole pack.
  queue: QueueItem[] = [];
  running: QueueItem | null = null;
  progress: InstallProgress | null = null;
  // What the running whole-pack command changes, for the progress label.
  packTotal: PackTotal | null = null;
  lastRefusal: { error: CommandError; packId: string | null } | null = null;
  private batchLength = 0;
  private batchRefused = false;
  private progressSeq = 0;
  private progressApplied = 0;
  // The view that was resumed automatically (its pack id and selected rows): a view the
  // run could not clear is not resumed again in a loop.
  private resumedView: string | null = null;

  private started = false;
  private rendered = false;
  private lastKey = "";
  private refreshSeq = 0;
  private refreshApplied = 0;
  private readSeq = 0;
  private readApplied = 0;
  private lastReadAt = Number.NEGATIVE_INFINITY;
  private lastForcedReadAt = Number.NEGATIVE_INFINITY;
  private rescanAsked = false;
  private lastPackId: string | null = null;
  private footChecking = false;
  private bannerClosedFor: string | null = null;
  private dialog: DialogHandle | null = null;
  private loop: number | null = null;

  constructor(deps: EngineDeps) {
    this.invokeFn = deps.invoke;
    this.clock = deps.clock;
    this.storage = deps.storage;
    this.screens = deps.screens;
    this.notices = new NoticeStack(this.clock, () => this.tab, {
      closeBanner: () => {
        this.bannerClosedFor = this.updateKey;
        this.renderNotices();
      },
    });
  }

  // Calls a command; the reply must pass `guard` or the call counts as failed.
  async call<T>(name: string, args: Args, guard: (v: unknown) => v is T): Promise<T> {
    return expectReply(await this.invokeFn(name, args), guard);
  }

  // Calls a command whose reply the caller does not read.
  async run(name: string, args: Args = {}): Promise<unknown> {
    return this.invokeFn(name, args);
  }

  get signedIn(): boolean {
    return this.session !== null && SIGNED_IN_WORDS.includes(this.session.state);
  }

  // --- start -------------------------------------------------------------------------

  async start(): Promise<void> {
    this.frame.wireWindow(this);
    void this.windowState();
    try {
      const info = await this.withTimeout(this.call("app_info", {}, isAppInfo), TIMINGS.answerTimeout);
      this.version = info.version;
      this.frame.showEnvironment(info.environmentLabel);
    } catch {
      this.frame.showStartFailure(START_FAILURE);
      return;
    }
    this.started = true;
    setBlockHooks({
      clock: this.clock,
      before: () => {
        this.errorLine = null;
        this.infoLine = null;
        this.settingsWarning = null;
      },
      after: () => this.refresh(true),
    });
    this.frame.wireTabs((tab) => this.chooseTab(tab));
    document.addEventListener("click", () => this.closeMenus());
    document.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      this.closeMenus();
      const active = document.activeElement;
      if (active instanceof HTMLElement && active.closest(".tip")) active.blur();
    });
    window.addEventListener("focus", () => this.onFocus());
    window.addEventListener("resize", () => void this.windowState());
    await this.refresh(true);
    this.loop = this.clock.setInterval(() => void this.refresh(false), TIMINGS.refresh);
  }

  stop(): void {
    if (this.loop !== null) this.clock.clearInterval(this.loop);
    this.loop = null;
  }

  private poll<T>(name: string, guard: (v: unknown) => v is T): Promise<T> {
    return this.withTimeout(this.call(name, {}, guard), TIMINGS.answerTimeout);
  }

  private withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const timer = this.clock.setTimeout(() => reject(BAD_REPLY), ms);
      promise.then(
        (value) => {
          this.clock.clearTimeout(timer);
          resolve(value);
        },
        (reason: unknown) => {
          this.clock.clearTimeout(timer);
          reject(reason);
        },
      );
    });
  }

  private closeMenus(): void {
    closeMenu();
  }

  chooseTab(tab: Tab): void {
    this.tab = tab;
    if (tab !== "settings") {
      this.errorLine = null;
      if (tab === "install") this.rescanAsked = true;
    }
    void this.refresh(true);
  }

  askRescan(): void {
    this.rescanAsked = true;
  }

  private onFocus(): void {
    this.rescanAsked = true;
    this.screens.onFocus?.(this);
    const serviceToo = this.clock.now() - this.lastForcedReadAt > TIMINGS.focusRefresh;
    void this.refresh(serviceToo);
  }

  // --- refresh -----------------------------------------------------------------------

  async refresh(forced: boolean): Promise<void> {
    if (!this.started) return;
    const seq = ++this.refreshSeq;
    try {
      // The four calls leave together, in their order, so that one wake of the web
      // process carries the four answers instead of three round trips each second. The
      // question word is acted on as it arrives: a word taken out is never lost to a
      // later call that fails.
      const asked = this.poll("window_asks", isNullableText).then((ask) => this.takeAsk(ask));
      const [, update, session, games] = await Promise.all([
        asked,
        this.poll("app_update_state", isAppUpdateState),
        this.poll("session_state", isSessionReply),
        this.poll("game_list", isGameListReply),
      ]);
      // A refresh that started earlier never renders over one that started later.
      if (seq < this.refreshApplied) return;
      this.refreshApplied = seq;

      this.takeUpdateState(update);
      const sessionChanged = JSON.stringify(session) !== JSON.stringify(this.session);
      this.session = session;
      this.games = games;
      if (update.updating) {
        if (forced || sessionChanged || !this.rendered) this.render();
        return;
      }
      if (!this.switching) this.shownGame = games.selected.id;
      if (this.signedIn && (forced || this.clock.now() - this.lastReadAt > TIMINGS.reread)) {
        void this.installRead(forced);
      }
      if (this.signedIn) this.screens.onSignedInRefresh?.(this);
      if (this.signedIn && this.addonUpdates === null) void this.readAddonUpdates();
      if (forced || this.renderKey() !== this.lastKey) this.render();
      if (this.signedIn) this.resumeWhenReady();
    } catch (reason) {
      // Polls try again on the next tick; a page that never rendered shows why.
      if (!this.rendered && seq >= this.refreshApplied) {
        this.errorLine = errorPair(reason).message;
        this.render();
      }
    }
  }

  private takeAsk(ask: string | null): void {
    if (ask === "close") this.openCloseDialog();
    else if (ask === "quit_busy") this.openBusyDialog();
    else if (ask === "check") void this.checkForUpdates();
  }

  private takeUpdateState(update: AppUpdateState): void {
    this.update = update;
    const key = update.ready ?? (update.protected !== null ? `protected ${update.protected}` : null);
    if (key !== this.updateKey) {
      this.updateKey = key;
      this.bannerClosedFor = null;
      if (update.ready !== null) this.readyVersion = update.ready;
    }
  }

  // The view text last written to local storage.
  private storedText: string | null = null;
  // The install view's text, taken once per view: the render key compares it and local
  // storage keeps it, so a long add-on list is turned into text once per read.
  private viewKeyCache: { view: InstallView | null; text: string } = { view: null, text: "null" };

  private viewText(): string {
    if (this.viewKeyCache.view !== this.view) this.viewKeyCache = { view: this.view, text: JSON.stringify(this.view) };
    return this.viewKeyCache.text;
  }

  renderKey(): string {
    const parts: unknown[] = [this.session, this.games, this.tab, this.updateKey, this.stale, this.lastRefusal];
    if (this.tab === "install") parts.push(this.view);
    else if (this.tab === "creator") parts.push(this.creator);
    else parts.push(this.settingsSection, this.update, this.view, Math.floor(this.clock.now() / 60_000));
    return parts.map((p) => (p === this.view ? this.viewText() : JSON.stringify(p))).join("\u0000");
  }



  // --- install reads -----------------------------------------------------------------

  async installRead(forced: boolean, quiet = false): Promise<void> {
    const seq = ++this.readSeq;
    const started = this.clock.now();
    this.lastReadAt = started;
    if (forced) this.lastForcedReadAt = started;
    const rescan = !forced && this.rescanAsked;
    if (!forced) this.rescanAsked = false;
    let slow: number | null = null;
    if (forced && this.view !== null) {
      slow = this.clock.setTimeout(() => {
        this.footChecking = true;
        this.render();
      }, TIMINGS.checkingSpinner);
    }
    if (this.tab === "creator") void (this.screens.loadCreator ? this.screens.loadCreator(this, false) : this.readCreator());
    try {
      const view = forced
        ? await this.call("install_refresh", {}, isInstallView)
        : await this.call("install_state", { rescan }, isInstallView);
      if (seq < this.readApplied || view.game !== this.shownGame) return;
      this.readApplied = seq;
      this.takeView(view, (forced || rescan) && this.running === null);
      if (view.pack !== null && view.pack.id !== this.lastPackId) {
        this.lastPackId = view.pack.id;
        await this.readIcons();
        void this.refresh(true);
      }
    } catch (reason) {
      if (this.tab === "install" && !quiet) this.showError(reason);
    } finally {
      if (slow !== null) this.clock.clearTimeout(slow);
      const wasChecking = this.footChecking;
      this.footChecking = false;
      // A sort that is due shows even when the view itself did not change.
      if (wasChecking || this.sortRows || this.renderKey() !== this.lastKey) this.render();
    }
  }

  // An install view for the game shown becomes the view (from a read or a command).
  takeView(view: InstallView, sort: boolean): void {
    if (this.view !== null && this.view.gameOpen !== view.gameOpen) this.done = false;
    const text = JSON.stringify(view);
    // The polls hand the same view again and again: storing it again would rewrite the
    // whole list for nothing.
    if (text !== this.storedText) {
      this.storage.write(listKey(view.game), text);
      this.storedText = text;
    }
    this.view = view;
    this.viewKeyCache = { view, text };
    this.stale = false;
    if (sort) this.sortRows = true;
  }

  private async readCreator(): Promise<void> {
    try {
      this.creator = await this.call("creator_state", {}, isCreatorReply);
    } catch (reason) {
      if (this.tab === "creator") this.showError(reason);
    }
  }

  // The add-on update question's state; the screens ask the question once a page life.
  private addonQuestionAsked = false;
  // Reads the add-on updates state again (Settings › AddOns, after a take-over).
  reloadAddonUpdates(): Promise<void> {
    return this.readAddonUpdates();
  }

  private async readAddonUpdates(): Promise<void> {
    let reply: AddonUpdatesReply;
    try {
      reply = await this.call("addon_updates_state", {}, isAddonUpdatesReply);
    } catch {
      return; // asked again at the next refresh or check
    }
    this.addonUpdates = reply;
    if (!this.addonQuestionAsked && this.screens.askAddonUpdates?.(this, reply) === true) {
      this.addonQuestionAsked = true;
    }
  }

  private async readIcons(): Promise<void> {
    try {
      const map = await this.call("install_icons", {}, isRecord);
      this.icons = Object.fromEntries(Object.entries(map).filter((e): e is [string, string] => typeof e[1] === "string"));
    } catch {
      // Icons are a nicety: rows show their letter.
    }
  }

  // The stored view of a game, when it is one.
  storedView(flavor: string): InstallView | null {
    const view = this.storage.readJson(listKey(flavor), isInstallView);
    return view !== null && view.game === flavor ? view : null;
  }

  // --- failures ----------------------------------------------------------------------

  // The general error line: the message, except for the two codes the sign-in screen tells.
  showError(reason: unknown): CommandError {
    const error = errorPair(reason);
    if (error.code !== "signed_out" && error.code !== "sign_in_ended") this.errorLine = error.message;
    return error;
  }

  // Posts a notice of an action (posting the same text again makes it new).
  post(notice: ExtraNotice): void {
    this.notices.post(notice);
    this.renderNotices();
  }

  // --- install queue -----------------------------------------------------------------

  get busy(): boolean {
    return this.running !== null || this.queue.length > 0;
  }

  // The place of the running item in its batch, from 1.
  get batchPosition(): number {
    return this.batchLength + 1;
  }

  // A forced install read that takes long shows the checking state.
  get slowRead(): boolean {
    return this.footChecking;
  }

  // Adds an item unless its key runs or waits already; starts the queue when idle. A
  // user's command lets the automatic resume run again.
  enqueue(item: QueueItem): boolean {
    this.resumedView = null;
    return this.addItem(item);
  }

  private addItem(item: QueueItem): boolean {
    if (this.running?.key === item.key || this.queue.some((q) => q.key === item.key)) return false;
    this.queue.push(item);
    if (this.running === null) void this.runQueue();
    this.render();
    return true;
  }

  // Takes a waiting item out; one that runs goes on.
  cancel(key: string): void {
    this.queue = this.queue.filter((q) => q.key !== key);
    this.render();
  }

  private async runQueue(): Promise<void> {
    while (this.queue.length > 0) {
      const item = this.queue.shift()!;
      if (this.batchLength === 0) {
        this.lastRefusal = null;
        this.batchRefused = false;
      }
      this.packTotal = item.key === "*" ? this.currentPackTotal() : null;
      this.running = item;
      this.done = false;
      this.render();
      const poll = this.clock.setInterval(() => void this.readProgress(item), TIMINGS.progress);
      try {
        const view = await this.call(item.command, item.args, isInstallView);
        if (view.game === this.shownGame) this.takeView(view, false);
        if (view.setup) this.screens.finishInGame?.(this);
      } catch (reason) {
        const error = errorPair(reason);
        // A failed batch never says "Done.", whatever ended it.
        this.batchRefused = true;
        if (error.code === "signed_out" || error.code === "sign_in_ended") {
          this.queue = [];
        } else {
          this.lastRefusal = { error, packId: this.view?.pack?.id ?? null };
        }
        await this.installRead(false, true);
      } finally {
        this.clock.clearInterval(poll);
        this.running = null;
        this.progress = null;
        this.packTotal = null;
        this.batchLength += 1;
      }
    }
    // "Done." only for a batch that ended well: a whole-pack run with failed rows
    // still answers as a success.
    this.done = !this.batchRefused && !runFailed(this.view);
    this.batchLength = 0;
    await this.refresh(true);
  }

  private async readProgress(item: QueueItem): Promise<void> {
    const seq = ++this.progressSeq;
    try {
      const progress = await this.call("install_progress", {}, orNull(isInstallProgress));
      // An answer that overtook a later one would move the progress back.
      if (this.running !== item || seq < this.progressApplied) return;
      this.progressApplied = seq;
      this.progress = progress;
      this.render();
    } catch {
      // The next tick asks again.
    }
  }

  private currentPackTotal(): PackTotal {
    return { ...runTotal(this.view), newSetup: this.view?.newSetup ?? false };
  }

  // A view that waits only for its resume gets it, unless this pack was just refused or
  // this same view was resumed already.
  private resumeWhenReady(): void {
    const view = this.view;
    if (view === null || this.stale || view.state !== "update_ready" || this.busy) return;
    if (this.lastRefusal !== null && this.lastRefusal.packId === (view.pack?.id ?? null)) return;
    const mark = resumeMark(view);
    if (mark === this.resumedView) return;
    this.resumedView = mark;
    this.addItem({ key: "*", command: "install_resume", args: {} });
  }

  // --- pending questions -------------------------------------------------------------

  private replaceDialog(open: () => DialogHandle): void {
    this.dialog?.close();
    this.dialog = open();
  }

  openCloseDialog(): void {
    const remember = h("input", { type: "checkbox", id: "remember-close" });
    remember.checked = true;
    const choose = (choice: "keep" | "quit") => async () => {
      const keep = remember.checked;
      this.dialog?.close();
      try {
        const outcome = await this.call("window_close_choose", { choice, remember: keep }, isText);
        if (outcome === "busy") this.openBusyDialog();
      } catch (reason) {
        this.showError(reason);
      }
    };
    const quit = button({ label: "Quit", style: "sec", action: choose("quit") });
    const keep = button({ label: "Keep running", style: "pri", action: choose("keep") });
    this.replaceDialog(() =>
      openDialog({
        title: "Close Brenmar UI?",
        content: [
          h(
            "p",
            {},
            "Brenmar UI can keep running in the notification area, next to the clock, so updates still install. You can open or quit it from there. You can change this later in Settings.",
          ),
          h("label", { class: "tick" }, remember, h("span", {}, "Remember my choice")),
        ],
        buttons: [quit, keep],
        focus: keep,
        onClose: () => (this.dialog = null),
      }),
    );
  }

  openBusyDialog(): void {
    const cancel = button({ label: "Cancel", style: "sec", action: () => this.dialog?.close() });
    const quit = button({
      label: "Quit after this finishes",
      style: "pri",
      action: async () => {
        this.dialog?.close();
        try {
          await this.run("quit_when_done");
        } catch (reason) {
          this.showError(reason);
        }
      },
    });
    this.replaceDialog(() =>
      openDialog({
        title: "An install is running",
        content: [h("p", {}, "Brenmar UI can quit once it finishes, so no AddOn is left half installed.")],
        buttons: [cancel, quit],
        focus: quit,
        alert: true,
        onClose: () => (this.dialog = null),
      }),
    );
  }

  // --- window controls ---------------------------------------------------------------

  async windowControl(act: "minimize" | "toggle_maximize" | "drag"): Promise<void> {
    try {
      await this.run("window_control", { act });
    } catch {
      // A window that cannot do it stays as it is.
    }
  }

  async windowState(): Promise<void> {
    try {
      this.frame.showMaximized(await this.call("window_control", { act: "state" }, isBoolean));
    } catch {
      // The glyph stays.
    }
  }

  async closeWindow(): Promise<void> {
    try {
      const outcome = await this.call("window_close", {}, isText);
      if (outcome === "ask") this.openCloseDialog();
      else if (outcome === "busy") this.openBusyDialog();
    } catch {
      // Nothing to ask.
    }
  }

  // --- check for updates -------------------------------------------------------------

  async checkForUpdates(): Promise<void> {
    if (this.checking) return;
    closeMenu();
    this.infoLine = CHECKING;
    this.done = false;
    this.checking = true;
    this.render();
    try {
      const reply = await this.call("check_for_updates", {}, isCheckForUpdatesReply);
      try {
        this.takeUpdateState(await this.call("app_update_state", {}, isAppUpdateState));
      } catch {
        this.takeUpdateState(reply.app);
      }
      await this.installRead(false);
      await this.readAddonUpdates();
      if (reply.app.ready !== null) this.infoLine = `Brenmar UI ${reply.app.ready} is ready. Restart to update.`;
      else if (reply.install.state === "update_available" || reply.install.state === "update_ready")
        this.infoLine = this.tab === "install" ? null : "Updates available.";
      else this.infoLine = "You're up to date.";
    } catch (reason) {
      this.infoLine = null;
      this.showError(reason);
    } finally {
      this.checking = false;
      await this.refresh(true);
    }
  }

  // --- render ------------------------------------------------------------------------

  bannerShown(): boolean {
    return this.updateKey !== null && this.bannerClosedFor !== this.updateKey;
  }

  private chooseScreen(): { screen: Screen; sets: boolean } {
    if (this.update?.updating) {
      return {
        screen: {
          nodes: [hero({ tone: "brand", icon: "spinner", title: "Updating Brenmar UI…", subtitle: "This takes a moment." })],
          center: true,
        },
        sets: false,
      };
    }
    if (!this.signedIn) return { screen: this.screens.signIn(this), sets: false };
    if (this.tab === "settings") return { screen: this.screens.settings(this), sets: true };
    if (this.tab === "creator") return { screen: this.screens.creator(this), sets: false };
    return { screen: this.screens.install(this), sets: false };
  }

  render(): void {
    if (!this.started && !this.rendered && this.errorLine === null) return;
    const began = performance.now();
    this.rendered = true;
    this.fixTab();
    const { screen, sets } = this.chooseScreen();
    this.lastKey = this.renderKey();

    const nodes: Child[] = [];
    if (this.infoLine !== null) {
      nodes.push(this.frame.bar("info", this.infoLine, this.infoLine === CHECKING));
    }
    // The sign-in screens place the session notice themselves.
    if (this.session?.notice && this.signedIn) nodes.push(this.frame.bar("warn", this.session.notice.message, false));
    nodes.push(...screen.nodes);
    if (this.errorLine !== null) nodes.push(this.frame.bar("warn", this.errorLine, false));

    this.frame.renderNav(this, this.screens);
    const bars = this.frame.placeScreen(nodes, {
      center: screen.center ?? false,
      sets,
      stale: this.stale && this.signedIn && this.tab === "install",
    });
    const foot = screen.foot ?? [];
    this.frame.renderFoot(this.footChecking && !screen.ownsFoot ? [...foot, { text: CHECKING, icon: "spinner" }] : foot);
    this.notices.setScreenBars(bars);
    this.renderNotices();
    // Read by the page benchmark. Only the last entry is kept: the browser holds every
    // user-timing entry until it is cleared, and a long session renders many times.
    performance.clearMeasures("render");
    performance.measure("render", { start: began });
  }

  private fixTab(): void {
    if (this.tab === "creator" && this.session?.state !== "admin") this.tab = "install";
    if (this.tab === "settings" && !this.signedIn) this.tab = "install";
  }

  renderNotices(): void {
    const banner = this.bannerShown() ? this.bannerNotice() : null;
    this.notices.render(banner);
  }

  private bannerNotice(): HTMLElement {
    const ready = this.update?.ready ?? null;
    if (ready !== null) {
      return this.frame.bar(
        "act",
        `Brenmar UI ${ready} is ready`,
        false,
        button({
          label: "Restart to update",
          style: "pri",
          small: true,
          action: async () => {
            try {
              await this.run("app_update_restart");
            } catch (reason) {
              this.showError(reason);
            }
          },
        }),
      );
    }
    return this.frame.bar(
      "warn",
      "Brenmar UI is installed in a protected folder and can't update itself. Reinstall it: your AddOns and setup stay.",
      false,
      button({
        label: "Download the installer",
        style: "sec",
        small: true,
        icon: "external-link",
        action: async () => {
          try {
            await this.run("open_link", { target: "installer" });
          } catch (reason) {
            this.showError(reason);
          }
        },
      }),
    );
  }

  // The Install screen, for screens that show it in their place.
  installScreen(): Screen {
    return this.screens.install(this);
  }

  // Small helpers the screens use.
  spinnerIcon(): HTMLElement {
    return spinner();
  }
  iconFor = icon;
}

// The pack id and the selected rows' keys and statuses of a view.
function resumeMark(view: InstallView): string {
  const rows = (view.pack?.addons ?? []).filter((r) => r.selected).map((r) => [r.key, r.status]);
  rows.sort((a, b) => (a[0]! < b[0]! ? -1 : a[0]! > b[0]! ? 1 : 0));
  return JSON.stringify([view.pack?.id ?? null, rows]);
}
