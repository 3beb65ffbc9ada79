// The page's entry: the engine over the program's bridge, the window's clock and its
// local storage, with the screens. While the window is hidden the engine's clock
// repeats seldom; shown again, the page refreshes at once.
import { invoke } from "./bridge";
import { systemClock } from "./clock";
import { watchInput } from "./dom";
import { Engine } from "./engine/engine";
import { pageVisibility } from "./page_visibility";
import { pageScreens } from "./screens/page_screens";
import { installScreen } from "./screens/install";
import { openFinishInGame } from "./screens/install_dialogs";
import { browserStorage, PageStorage } from "./storage";

watchInput(document);
const visibility = pageVisibility(systemClock, document);
const engine = new Engine({
  invoke,
  clock: visibility.clock,
  storage: new PageStorage(browserStorage),
  screens: { ...pageScreens(), install: installScreen, finishInGame: openFinishInGame },
});
visibility.onShown(() => void engine.refresh(true));
void engine.start();
