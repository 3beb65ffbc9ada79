// The install queue: the Install tab's commands run through it one at a time ("*" is
// the whole pack), with the progress read every 500 ms beside the running one (and the
// install state read at once when the progress moves on to another add-on, so the rows
// it passed show how they ended), the last refusal, the "Done." message at the end of
// a batch and the automatic resume of a view that waits only for it. Free of the DOM:
// the engine hands in what it touches.
import { errorPair } from "../bridge";
import type { Clock } from "../clock";
import { isInstallProgress, isInstallView, orNull, type InstallProgress, type InstallView } from "../replies";
import { runFailed, runTotal } from "./install_run";
import type { Commands, PackTotal, QueueActions, QueueItem, QueueState, Refusal } from "./page";

export const PROGRESS_POLL_MS = 500;

export interface QueueDeps {
  call: Commands["call"];
  clock: Clock;
  // The page state the queue reads (the view, the game shown) and sets ("Done.").
  state: { readonly view: InstallView | null; readonly shownGame: string | null; readonly stale: boolean; done: boolean };
  // The answer of a queued command becomes the view; reads that started before it
  // answered are older than it and are dropped.
  takeReply(view: InstallView): void;
  // An unforced install read whose failure is not shown.
  quietRead(): Promise<void>;
  forceRefresh(): Promise<void>;
  render(): void;
  // A reply has just written a new setup into the game.
  finishInGame(): void;
}

export class InstallQueue implements QueueState, QueueActions {
  private waiting: QueueItem[] = [];
  running: QueueItem | null = null;
  progress: InstallProgress | null = null;
  packTotal: PackTotal | null = null;
  lastRefusal: Refusal | null = null;
  firstInstall = false;
  private batchLength = 0;
  private batchRefused = false;
  private progressSeq = 0;
  private progressApplied = 0;
  // The add-on the running item's progress named last, and the read of the rows it
  // passed while that read is under way.
  private progressKey: string | null = null;
  private rowsRead: Promise<void> | null = null;
  // The view that was resumed automatically (its pack id and selected rows): a view the
  // run could not clear is not resumed again in a loop.
  private resumedView: string | null = null;

  constructor(private readonly deps: QueueDeps) {}

  get queue(): readonly QueueItem[] {
    return this.waiting;
  }

  get busy(): boolean {
    return this.running !== null || this.waiting.length > 0;
  }

  get batchPosition(): number {
    return this.batchLength + 1;
  }

  // A user's command lets the automatic resume run again.
  enqueue(item: QueueItem): boolean {
    this.resumedView = null;
    return this.add(item);
  }

  cancel(key: string): void {
    this.waiting = this.waiting.filter((q) => q.key !== key);
    this.deps.render();
  }

  // A view that waits only for its resume gets it, unless this pack was just refused or
  // this same view was resumed already.
  resumeWhenReady(): void {
    const { view, stale } = this.deps.state;
    if (view === null || stale || view.state !== "update_ready" || this.busy) return;
    if (this.lastRefusal !== null && this.lastRefusal.packId === (view.pack?.id ?? null)) return;
    const mark = resumeMark(view);
    if (mark === this.resumedView) return;
    this.resumedView = mark;
    this.add({ key: "*", command: "install_resume", args: {} });
  }

  // Adds an item unless its key runs or waits already; starts the queue when idle.
  private add(item: QueueItem): boolean {
    if (this.running?.key === item.key || this.waiting.some((q) => q.key === item.key)) return false;
    this.waiting.push(item);
    if (this.running === null) void this.run();
    this.deps.render();
    return true;
  }

  private async run(): Promise<void> {
    const { state, clock } = this.deps;
    while (this.waiting.length > 0) {
      const item = this.waiting.shift()!;
      if (this.batchLength === 0) {
        this.lastRefusal = null;
        this.batchRefused = false;
        this.firstInstall = state.view?.state === "ready_install";
      }
      this.packTotal = item.key === "*" ? { ...runTotal(state.view), newSetup: state.view?.newSetup ?? false } : null;
      this.running = item;
      this.progressKey = null;
      state.done = false;
      this.deps.render();
      const poll = clock.setInterval(() => void this.readProgress(item), PROGRESS_POLL_MS);
      try {
        const view = await this.deps.call(item.command, item.args, isInstallView);
        if (view.game === state.shownGame) this.deps.takeReply(view);
        if (view.setup) this.deps.finishInGame();
      } catch (reason) {
        const error = errorPair(reason);
        // A failed batch never says "Done.", whatever ended it.
        this.batchRefused = true;
        if (error.code === "signed_out" || error.code === "sign_in_ended") {
          this.waiting = [];
        } else {
          this.lastRefusal = { error, packId: state.view?.pack?.id ?? null };
        }
        await this.deps.quietRead();
      } finally {
        clock.clearInterval(poll);
        this.running = null;
        this.progress = null;
        this.packTotal = null;
        this.batchLength += 1;
      }
    }
    // "Done." only for a batch that ended well: a whole-pack run with failed rows
    // still answers as a success.
    state.done = !this.batchRefused && !runFailed(state.view);
    this.batchLength = 0;
    await this.deps.forceRefresh();
  }

  // Reads the install state at once for the rows the run has passed, one read at a
  // time: add-ons written faster than it answers are shown by the read after the next.
  private readRows(): void {
    this.rowsRead ??= this.deps.quietRead().finally(() => (this.rowsRead = null));
  }

  private async readProgress(item: QueueItem): Promise<void> {
    const seq = ++this.progressSeq;
    try {
      const progress = await this.deps.call("install_progress", {}, orNull(isInstallProgress));
      // An answer that overtook a later one would move the progress back.
      if (this.running !== item || seq < this.progressApplied) return;
      this.progressApplied = seq;
      this.progress = progress;
      this.deps.render();
      // The add-on it wrote before has ended, well or not: its row shows which now,
      // not at the next read of the refresh loop.
      const key = progress?.key ?? null;
      if (key === null) return;
      if (this.progressKey !== null && key !== this.progressKey) this.readRows();
      this.progressKey = key;
    } catch {
      // The next tick asks again.
    }
  }
}

// The pack id and the selected rows' keys and statuses of a view.
function resumeMark(view: InstallView): string {
  const rows = (view.pack?.addons ?? []).filter((r) => r.selected).map((r) => [r.key, r.status]);
  rows.sort((a, b) => (a[0]! < b[0]! ? -1 : a[0]! > b[0]! ? 1 : 0));
  return JSON.stringify([view.pack?.id ?? null, rows]);
}
