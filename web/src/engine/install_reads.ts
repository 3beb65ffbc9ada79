// Install reads: the install state read by the refresh loop, the tabs, the queue and
// the game switch (a forced read asks the service again), the checking spinner of a
// slow forced read, the view taken from an answer and kept in local storage, the
// icons of a new pack, and beside them the creator state and the add-on updates state.
import type { Clock } from "../clock";
import { isAddonUpdatesReply, isInstallView, isRecord, type AddonUpdatesReply, type InstallView } from "../replies";
import { isCreatorReply } from "../creator_replies";
import { listKey, type PageStorage } from "../storage";
import type { Commands, Reads } from "./page";
import type { PageState } from "./state";

export const REREAD_MS = 4000;
export const CHECKING_SPINNER_MS = 700;

export interface ReadDeps {
  state: PageState;
  commands: Commands;
  clock: Clock;
  storage: PageStorage;
  render(): void;
  forceRefresh(): Promise<void>;
  showError(reason: unknown): void;
  // True while no queue item runs: only then does a read sort the rows again.
  queueIdle(): boolean;
  // Whether the render key moved since the last render.
  renderDue(): boolean;
  // The creator state beside a read on the Creator tab; the screens' own when given.
  loadCreator?(): Promise<void>;
  // Offered each add-on updates reply until it answers true (it asked the question).
  askAddonUpdates?(reply: AddonUpdatesReply): boolean;
}

export class InstallReads implements Reads {
  private readSeq = 0;
  private readApplied = 0;
  private lastReadAt = Number.NEGATIVE_INFINITY;
  // When the last forced read started.
  lastForcedReadAt = Number.NEGATIVE_INFINITY;
  private rescanAsked = false;
  private lastPackId: string | null = null;
  private footChecking = false;
  private addonQuestionAsked = false;
  // The view text last written to local storage.
  private storedText: string | null = null;
  // The install view's text, taken once per view: local storage keeps it, so a long
  // add-on list is turned into text once per new view.
  private viewKeyCache: { view: InstallView | null; text: string } = { view: null, text: "null" };
  // The text of every view handed so far that is still held. The bridge hands each kind
  // of call's unchanged answer as the value it gave before, so the reads every 4 s hand
  // one value while the view shown may be another, equal one (a forced read's): the
  // handed value is turned into text once, not at every read.
  private readonly viewTexts = new WeakMap<InstallView, string>();

  constructor(private readonly deps: ReadDeps) {}

  get slowRead(): boolean {
    return this.footChecking;
  }

  // The refresh loop reads again when the last read started longer ago than this.
  due(now: number): boolean {
    return now - this.lastReadAt > REREAD_MS;
  }

  askRescan(): void {
    this.rescanAsked = true;
  }

  async installRead(forced: boolean, quiet = false): Promise<void> {
    const { state, clock, commands } = this.deps;
    const seq = ++this.readSeq;
    const started = clock.elapsed();
    this.lastReadAt = started;
    if (forced) this.lastForcedReadAt = started;
    const rescan = !forced && this.rescanAsked;
    if (!forced) this.rescanAsked = false;
    let slow: number | null = null;
    if (forced && state.view !== null) {
      slow = clock.setTimeout(() => {
        this.footChecking = true;
        this.deps.render();
      }, CHECKING_SPINNER_MS);
    }
    if (state.tab === "creator") void (this.deps.loadCreator ? this.deps.loadCreator() : this.readCreator());
    try {
      const view = forced
        ? await commands.call("install_refresh", {}, isInstallView)
        : await commands.call("install_state", { rescan }, isInstallView);
      if (seq < this.readApplied || view.game !== state.shownGame) return;
      this.readApplied = seq;
      this.takeView(view, (forced || rescan) && this.deps.queueIdle());
      if (view.pack !== null && view.pack.id !== this.lastPackId) {
        this.lastPackId = view.pack.id;
        await this.readIcons();
        void this.deps.forceRefresh();
      }
    } catch (reason) {
      if (state.tab === "install" && !quiet) this.deps.showError(reason);
    } finally {
      if (slow !== null) clock.clearTimeout(slow);
      const wasChecking = this.footChecking;
      this.footChecking = false;
      // A sort that is due shows even when the view itself did not change.
      if (wasChecking || state.sortRows || this.deps.renderDue()) this.deps.render();
    }
  }

  // The answer of a queued command: a read that started before it answered saw the
  // game while the command still wrote to it, so its answer is dropped when it comes.
  takeReply(view: InstallView): void {
    this.readApplied = ++this.readSeq;
    this.takeView(view, false);
  }

  takeView(view: InstallView, sort: boolean): void {
    const { state } = this.deps;
    if (state.view !== null && state.view.gameOpen !== view.gameOpen) state.done = false;
    // The bridge hands an answer that did not change as the value it gave before.
    let text = this.viewTexts.get(view);
    if (text === undefined) {
      text = JSON.stringify(view);
      // An equal text is kept as the one held, so that comparing them is at once.
      if (text === this.viewKeyCache.text) text = this.viewKeyCache.text;
      // Only a frozen view keeps the text it was given.
      if (Object.isFrozen(view)) this.viewTexts.set(view, text);
    }
    // The polls hand the same view again and again: the one shown is kept (so what was
    // drawn from it is known to be current), and storing it again would rewrite the
    // whole list for nothing.
    if (state.view === null || this.viewKeyCache.view !== state.view || this.viewKeyCache.text !== text) {
      state.view = view;
      this.viewKeyCache = { view, text };
    }
    if (text !== this.storedText) {
      this.deps.storage.write(listKey(view.game), text);
      this.storedText = text;
    }
    state.stale = false;
    if (sort) state.sortRows = true;
  }

  storedView(flavor: string): InstallView | null {
    const view = this.deps.storage.readJson(listKey(flavor), isInstallView);
    return view !== null && view.game === flavor ? view : null;
  }

  // Reads the add-on updates state (each refresh until held, Settings › AddOns, after a
  // take-over and a check); the question is asked once a page life.
  async reloadAddonUpdates(): Promise<void> {
    let reply: AddonUpdatesReply;
    try {
      reply = await this.deps.commands.call("addon_updates_state", {}, isAddonUpdatesReply);
    } catch {
      return; // asked again at the next refresh or check
    }
    this.deps.state.addonUpdates = reply;
    if (!this.addonQuestionAsked && this.deps.askAddonUpdates?.(reply) === true) this.addonQuestionAsked = true;
  }

  private async readCreator(): Promise<void> {
    const { state } = this.deps;
    try {
      state.creator = await this.deps.commands.call("creator_state", {}, isCreatorReply);
    } catch (reason) {
      if (state.tab === "creator") this.deps.showError(reason);
    }
  }

  private async readIcons(): Promise<void> {
    try {
      const map = await this.deps.commands.call("install_icons", {}, isRecord);
      this.deps.state.icons = Object.fromEntries(Object.entries(map).filter((e): e is [string, string] => typeof e[1] === "string"));
    } catch {
      // Icons are a nicety: rows show their letter.
    }
  }
}
