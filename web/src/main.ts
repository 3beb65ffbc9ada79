// The page's entry: the engine over the program's bridge, the window's clock and its
// local storage, with the screens.
import { invoke } from "./bridge";
import { systemClock } from "./clock";
import { Engine } from "./engine/engine";
import { pageScreens } from "./screens/page_screens";
import { installScreen } from "./screens/install";
import { openFinishInGame } from "./screens/install_dialogs";
import { browserStorage, PageStorage } from "./storage";

const engine = new Engine({
  invoke,
  clock: systemClock,
  storage: new PageStorage(browserStorage),
  screens: { ...pageScreens(), install: installScreen, finishInGame: openFinishInGame },
});
void engine.start();
