// The page engine puts the page together: the page state and, each in its own module,
// the start (start.ts), the refresh loop and its render key (refresh.ts), install reads
// (install_reads.ts), the install queue (install_queue.ts), the pending questions
// (questions.ts), the window controls (window_controls.ts), the check for updates
// (update_check.ts), the notices (notice_stack.ts), the self-update banner
// (update_banner.ts) and the choice of the screen (screen_choice.ts). The screens are
// handed the engine as a `Page`; the bridge, the clock and the storage are passed in.
import type { Args, CommandError, Invoke } from "../bridge";
import type { Clock } from "../clock";
import type { InstallView } from "../replies";
import type { PageStorage } from "../storage";
import { Commands } from "./commands";
import { Frame } from "./frame";
import { InstallQueue } from "./install_queue";
import { InstallReads } from "./install_reads";
import { NoticeStack, showErrorLine, type ExtraNotice } from "./notice_stack";
import type { Page, QueueItem, Screen, Tab } from "./page";
import { Questions } from "./questions";
import { RefreshLoop } from "./refresh";
import { ScreenChoice } from "./screen_choice";
import type { Screens } from "./screens";
import { startPage } from "./start";
import { PageState } from "./state";
import { UpdateBanner } from "./update_banner";
import { UpdateCheck } from "./update_check";
import { WindowControls } from "./window_controls";

export interface EngineDeps {
  invoke: Invoke;
  clock: Clock;
  storage: PageStorage;
  screens: Screens;
}

export class Engine extends PageState implements Page {
  readonly clock: Clock;
  readonly storage: PageStorage;
  private readonly commands: Commands;
  private readonly frame = new Frame();
  private readonly banner: UpdateBanner;
  private readonly notices: NoticeStack;
  private readonly reads: InstallReads;
  private readonly installs: InstallQueue;
  private readonly questions: Questions;
  private readonly windowControls: WindowControls;
  private readonly updateCheck: UpdateCheck;
  private readonly loop: RefreshLoop;
  private readonly choice: ScreenChoice;

  constructor(deps: EngineDeps) {
    super();
    const { screens } = deps;
    this.clock = deps.clock;
    this.storage = deps.storage;
    const commands = new Commands(deps.invoke, deps.clock);
    this.commands = commands;
    const showError = (reason: unknown) => this.showError(reason);
    const render = () => this.render();
    const forceRefresh = () => this.loop.forceRefresh();

    this.banner = new UpdateBanner(this, commands, showError);
    this.notices = new NoticeStack(this.clock, () => this.tab, { bar: () => this.banner.bar(), close: () => this.banner.close() });
    this.reads = new InstallReads({
      state: this,
      commands,
      clock: this.clock,
      storage: this.storage,
      render,
      forceRefresh,
      showError,
      queueIdle: () => this.installs.running === null,
      renderDue: () => this.loop.keyMoved(),
      ...(screens.loadCreator ? { loadCreator: () => screens.loadCreator!(this, false) } : {}),
      ...(screens.askAddonUpdates ? { askAddonUpdates: (reply) => screens.askAddonUpdates!(this, reply) } : {}),
    });
    this.installs = new InstallQueue({
      call: (name, args, guard) => commands.call(name, args, guard),
      clock: this.clock,
      state: this,
      takeReply: (view) => this.reads.takeReply(view),
      quietRead: () => this.reads.installRead(false, true),
      forceRefresh,
      render,
      finishInGame: () => screens.finishInGame?.(this),
    });
    this.updateCheck = new UpdateCheck({
      state: this,
      commands,
      banner: this.banner,
      installRead: () => this.reads.installRead(false),
      reloadAddonUpdates: () => this.reads.reloadAddonUpdates(),
      render,
      forceRefresh,
      showError,
    });
    this.questions = new Questions(commands, showError, () => this.checkForUpdates());
    this.windowControls = new WindowControls(commands, this.questions, (maximized) => this.frame.showMaximized(maximized));
    this.loop = new RefreshLoop({
      state: this,
      commands,
      clock: this.clock,
      reads: this.reads,
      banner: this.banner,
      takeAsk: (ask) => this.questions.take(ask),
      render,
      resumeWhenReady: () => this.installs.resumeWhenReady(),
      lastRefusal: () => this.installs.lastRefusal,
      ...(screens.onSignedInRefresh ? { onSignedInRefresh: () => screens.onSignedInRefresh!(this) } : {}),
      ...(screens.onFocus ? { onFocus: () => screens.onFocus!(this) } : {}),
    });
    this.choice = new ScreenChoice({
      state: this,
      page: this,
      screens,
      frame: this.frame,
      notices: this.notices,
      slowRead: () => this.reads.slowRead,
      askRescan: () => this.reads.askRescan(),
      forceRefresh,
      markRendered: () => this.loop.markRendered(),
    });
  }

  start(): Promise<void> {
    return startPage({
      state: this,
      commands: this.commands,
      clock: this.clock,
      frame: this.frame,
      windowControls: this.windowControls,
      loop: this.loop,
      chooseTab: (tab) => this.chooseTab(tab),
    });
  }

  stop(): void {
    this.loop.stop();
  }

  // --- what the screens are handed (see page.ts) ----------------------------------

  call<T>(name: string, args: Args, guard: (v: unknown) => v is T): Promise<T> {
    return this.commands.call(name, args, guard);
  }
  run(name: string, args: Args = {}): Promise<unknown> {
    return this.commands.run(name, args);
  }

  render(): void {
    this.choice.render();
  }
  refresh(forced: boolean): Promise<void> {
    return this.loop.refresh(forced);
  }

  showError(reason: unknown): CommandError {
    return showErrorLine(this, reason);
  }
  post(notice: ExtraNotice): void {
    this.notices.post(notice);
  }

  get running(): QueueItem | null {
    return this.installs.running;
  }
  get queue(): readonly QueueItem[] {
    return this.installs.queue;
  }
  get progress() {
    return this.installs.progress;
  }
  get packTotal() {
    return this.installs.packTotal;
  }
  get lastRefusal() {
    return this.installs.lastRefusal;
  }
  get firstInstall(): boolean {
    return this.installs.firstInstall;
  }
  get busy(): boolean {
    return this.installs.busy;
  }
  get batchPosition(): number {
    return this.installs.batchPosition;
  }
  enqueue(item: QueueItem): boolean {
    return this.installs.enqueue(item);
  }
  cancel(key: string): void {
    this.installs.cancel(key);
  }

  installRead(forced: boolean, quiet = false): Promise<void> {
    return this.reads.installRead(forced, quiet);
  }
  takeView(view: InstallView, sort: boolean): void {
    this.reads.takeView(view, sort);
  }
  storedView(flavor: string): InstallView | null {
    return this.reads.storedView(flavor);
  }
  askRescan(): void {
    this.reads.askRescan();
  }
  reloadAddonUpdates(): Promise<void> {
    return this.reads.reloadAddonUpdates();
  }
  get slowRead(): boolean {
    return this.reads.slowRead;
  }

  chooseTab(tab: Tab): void {
    this.choice.chooseTab(tab);
  }
  installScreen(): Screen {
    return this.choice.installScreen();
  }

  checkForUpdates(): Promise<void> {
    return this.updateCheck.run();
  }
}
