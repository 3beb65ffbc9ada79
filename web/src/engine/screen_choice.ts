// The choice of the screen and its render: the frame's nav row, the screen for the
// state (updating, signed out, Settings, Creator, else Install) with the session
// notice, the information line and the general error line, the foot, and the notice
// stack that takes the screen's bars. Also the tabs, which choose among the screens.
import { hero } from "../blocks/status";
import type { Child } from "../dom";
import type { Frame } from "./frame";
import type { NoticeStack } from "./notice_stack";
import type { Page, Screen, Tab } from "./page";
import type { Screens } from "./screens";
import type { PageState } from "./state";
import { CHECKING } from "./update_check";

export interface ChoiceDeps {
  state: PageState;
  page: Page;
  screens: Screens;
  frame: Frame;
  notices: NoticeStack;
  slowRead(): boolean;
  askRescan(): void;
  forceRefresh(): Promise<void>;
  markRendered(): void;
}

export class ScreenChoice {
  constructor(private readonly deps: ChoiceDeps) {}

  // "Install" and "Creator" clear the general error line (Install also asks for a disk
  // rescan); every tab runs a forced refresh.
  chooseTab(tab: Tab): void {
    const { state } = this.deps;
    state.tab = tab;
    if (tab !== "settings") {
      state.errorLine = null;
      if (tab === "install") this.deps.askRescan();
    }
    void this.deps.forceRefresh();
  }

  installScreen(): Screen {
    return this.deps.screens.install(this.deps.page);
  }

  render(): void {
    const { state, frame, screens, page, notices } = this.deps;
    if (!state.started && !state.rendered && state.errorLine === null) return;
    const began = performance.now();
    state.rendered = true;
    this.fixTab();
    const focused = frame.focusedField();
    const { screen, sets, name } = this.choose();
    this.deps.markRendered();

    const nodes: Child[] = [];
    if (state.infoLine !== null) nodes.push(frame.bar("info", state.infoLine, state.infoLine === CHECKING));
    // The sign-in screens place the session notice themselves.
    if (state.session?.notice && state.signedIn) nodes.push(frame.bar("warn", state.session.notice.message, false));
    nodes.push(...screen.nodes);
    if (state.errorLine !== null) nodes.push(frame.bar("warn", state.errorLine, false));

    const navShown = frame.renderNav(state);
    frame.fillNav(navShown ? screens.gamesBar(page) : [], navShown ? screens.account(page) : []);
    const bars = frame.placeScreen(
      nodes,
      {
        center: screen.center ?? false,
        sets,
        stale: state.stale && state.signedIn && state.tab === "install",
        screen: name,
      },
      focused,
    );
    const foot = screen.foot ?? [];
    frame.renderFoot(this.deps.slowRead() && !screen.ownsFoot ? [...foot, { text: CHECKING, icon: "spinner" }] : foot);
    notices.setScreenBars(bars);
    notices.render();
    // Read by the page benchmark. Only the last entry is kept: the browser holds every
    // user-timing entry until it is cleared, and a long session renders many times.
    performance.clearMeasures("render");
    performance.measure("render", { start: began });
  }

  // The screen for the state, with a name that differs from screen to screen.
  private choose(): { screen: Screen; sets: boolean; name: string } {
    const { state, screens, page } = this.deps;
    if (state.update?.updating) {
      return {
        screen: {
          nodes: [hero({ tone: "brand", icon: "spinner", title: "Updating Brenmar UI…", subtitle: "This takes a moment." })],
          center: true,
        },
        sets: false,
        name: "updating",
      };
    }
    if (!state.signedIn) return { screen: screens.signIn(page), sets: false, name: "signin" };
    if (state.tab === "settings") return { screen: screens.settings(page), sets: true, name: `settings ${state.settingsSection}` };
    if (state.tab === "creator") return { screen: screens.creator(page), sets: false, name: "creator" };
    return { screen: screens.install(page), sets: false, name: "install" };
  }

  private fixTab(): void {
    const { state } = this.deps;
    if (state.tab === "creator" && state.session?.state !== "admin") state.tab = "install";
    if (state.tab === "settings" && !state.signedIn) state.tab = "install";
  }
}
