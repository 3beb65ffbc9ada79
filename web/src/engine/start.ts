// The start: the window controls and the window state, the build information, the
// button hooks, the tabs, the document's clicks and Escape, the window's focus and
// size, then the refresh loop. A start that cannot read the build information shows
// why and goes no further.
import { setBlockHooks } from "../blocks/hooks";
import { closeMenu } from "../blocks/menu";
import type { Clock } from "../clock";
import { isAppInfo } from "../replies";
import { ANSWER_TIMEOUT_MS, type Commands } from "./commands";
import type { Frame } from "./frame";
import type { Tab } from "./page";
import type { RefreshLoop } from "./refresh";
import type { PageState } from "./state";
import type { WindowControls } from "./window_controls";

export const START_FAILURE = "The app could not read its own build information.";

export interface StartDeps {
  state: PageState;
  commands: Commands;
  clock: Clock;
  frame: Frame;
  windowControls: WindowControls;
  loop: RefreshLoop;
  chooseTab(tab: Tab): void;
}

export async function startPage(deps: StartDeps): Promise<void> {
  const { state, commands, frame, windowControls, loop } = deps;
  frame.wireWindow(windowControls);
  void windowControls.askState();
  try {
    const info = await commands.withTimeout(commands.call("app_info", {}, isAppInfo), ANSWER_TIMEOUT_MS);
    state.version = info.version;
    frame.showEnvironment(info.environmentLabel);
  } catch {
    frame.showStartFailure(START_FAILURE);
    return;
  }
  state.started = true;
  setBlockHooks({
    clock: deps.clock,
    before: () => {
      state.errorLine = null;
      state.infoLine = null;
      state.settingsWarning = null;
    },
    after: () => loop.forceRefresh(),
  });
  frame.wireTabs((tab) => deps.chooseTab(tab));
  document.addEventListener("click", () => closeMenu());
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    closeMenu();
    const active = document.activeElement;
    if (active instanceof HTMLElement && active.closest(".tip")) active.blur();
  });
  window.addEventListener("focus", () => void loop.refreshOnFocus());
  window.addEventListener("resize", () => void windowControls.askState());
  await loop.start();
}
