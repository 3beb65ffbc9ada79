// The refresh loop: every second (and forced, after every button, tab and focus) the
// four polls leave together; their answers become the page state, the install state is
// read again when due, and the page renders when forced or when its render key moved.
// `forceRefresh` is the entry point for anything that needs the page brought up to date
// at once.
import { errorPair, sameAnswer } from "../bridge";
import type { Clock } from "../clock";
import { isAppUpdateState, isGameListReply, isNullableText, isSessionReply } from "../replies";
import type { Commands } from "./commands";
import type { InstallReads } from "./install_reads";
import type { PageState } from "./state";
import type { UpdateBanner } from "./update_banner";

export const REFRESH_MS = 1000;
// On focus the service is asked again when the last forced read is older than this.
export const FOCUS_RECHECK_MS = 60_000;

export interface RefreshDeps {
  state: PageState;
  commands: Commands;
  clock: Clock;
  reads: InstallReads;
  banner: UpdateBanner;
  // The pending question that `window_asks` took out.
  takeAsk(ask: string | null): void;
  render(): void;
  // The automatic resume check, run after each signed-in refresh.
  resumeWhenReady(): void;
  lastRefusal(): unknown;
  onSignedInRefresh?(): void;
  onFocus?(): void;
}

export class RefreshLoop {
  private seq = 0;
  private applied = 0;
  private lastKey: unknown[] = [];
  private loop: number | null = null;

  constructor(private readonly deps: RefreshDeps) {}

  // A forced refresh at once, then one every second.
  async start(): Promise<void> {
    await this.refresh(true);
    this.loop = this.deps.clock.setInterval(() => void this.refresh(false), REFRESH_MS);
  }

  stop(): void {
    if (this.loop !== null) this.deps.clock.clearInterval(this.loop);
    this.loop = null;
  }

  forceRefresh(): Promise<void> {
    return this.refresh(true);
  }

  // The window gained focus: a rescan with the next read, and the service asked again
  // when the last forced read is old.
  refreshOnFocus(): Promise<void> {
    const { reads, clock } = this.deps;
    reads.askRescan();
    this.deps.onFocus?.();
    return this.refresh(clock.elapsed() - reads.lastForcedReadAt > FOCUS_RECHECK_MS);
  }

  async refresh(forced: boolean): Promise<void> {
    const { state, commands, clock, reads } = this.deps;
    if (!state.started) return;
    const seq = ++this.seq;
    try {
      // The four calls leave together, in their order, so that one wake of the web
      // process carries the four answers instead of three round trips each second. The
      // question word is acted on as it arrives: a word taken out is never lost to a
      // later call that fails.
      const asked = commands.poll("window_asks", isNullableText).then((ask) => this.deps.takeAsk(ask));
      const [, update, session, games] = await Promise.all([
        asked,
        commands.poll("app_update_state", isAppUpdateState),
        commands.poll("session_state", isSessionReply),
        commands.poll("game_list", isGameListReply),
      ]);
      // A refresh that started earlier never renders over one that started later.
      if (seq < this.applied) return;
      this.applied = seq;

      this.deps.banner.take(update);
      const sessionChanged = !sameAnswer(session, state.session);
      state.session = session;
      state.games = games;
      if (update.updating) {
        if (forced || sessionChanged || !state.rendered) this.deps.render();
        return;
      }
      if (!state.switching) state.shownGame = games.selected.id;
      if (state.signedIn && (forced || reads.due(clock.elapsed()))) void reads.installRead(forced);
      if (state.signedIn) this.deps.onSignedInRefresh?.();
      if (state.signedIn && state.addonUpdates === null) void reads.reloadAddonUpdates();
      if (forced || this.keyMoved()) this.deps.render();
      if (state.signedIn) this.deps.resumeWhenReady();
    } catch (reason) {
      // Polls try again on the next tick; a page that never rendered shows why.
      if (!state.rendered && seq >= this.applied) {
        state.errorLine = errorPair(reason).message;
        this.deps.render();
      }
    }
  }

  // What a render shows, a value a part: the session, the games, the tab, the update
  // key and, by tab, the install view, the creator reply or Settings' section, update
  // state, view and minute (so Settings' relative times move at least once a minute).
  // The parts are compared one by one (sameAnswer): the answers an idle page is given
  // again are the values it holds, so nothing is turned into text each second.
  renderKey(): unknown[] {
    const { state, clock } = this.deps;
    const parts: unknown[] = [state.session, state.games, state.tab, state.updateKey, state.stale, this.deps.lastRefusal()];
    if (state.tab === "install") parts.push(state.view);
    else if (state.tab === "creator") parts.push(state.creator);
    else parts.push(state.settingsSection, state.update, state.view, Math.floor(clock.now() / 60_000));
    return parts;
  }

  // Called by every render: what it drew is the key to compare with.
  markRendered(): void {
    this.lastKey = this.renderKey();
  }

  keyMoved(): boolean {
    const key = this.renderKey();
    return key.length !== this.lastKey.length || key.some((part, i) => !sameAnswer(part, this.lastKey[i]));
  }
}
