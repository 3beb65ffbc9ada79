// What the engine asks of the screens. The Install, Creator, Settings and sign-in
// screens, the games bar and the account area are built by their own modules and
// handed to the engine at start; each builder reads the engine's state and calls its
// actions, and returns blocks (see blocks/).
import type { Child } from "../dom";
import type { IconName } from "../icons";
import type { AddonUpdatesReply } from "../replies";
import type { Engine } from "./engine";

export type Tab = "install" | "creator" | "settings";

export interface FootPart {
  text: string;
  icon?: IconName | "spinner";
  button?: HTMLButtonElement; // a small button after the text
}

export interface Screen {
  nodes: Child[];
  center?: boolean;
  foot?: FootPart[];
  // The screen's foot shows the checking state itself (the engine adds nothing).
  ownsFoot?: boolean;
}

export interface Screens {
  install(engine: Engine): Screen;
  creator(engine: Engine): Screen;
  settings(engine: Engine): Screen;
  signIn(engine: Engine): Screen;
  // The content of the games bar and of the account area (empty arrays leave them empty).
  gamesBar(engine: Engine): Child[];
  account(engine: Engine): Child[];
  // Called when a queued install has just written a new setup into the game.
  finishInGame?(engine: Engine): void;
  // Offered each add-on updates reply until it answers true (it asked the question);
  // after that the question is not asked again while the page lives.
  askAddonUpdates?(engine: Engine, reply: AddonUpdatesReply): boolean;
  // Called by every refresh while signed in (the game offer asks from here).
  onSignedInRefresh?(engine: Engine): void;
  // Called when the window gains focus.
  onFocus?(engine: Engine): void;
  // Loads the creator state beside an install read on the Creator tab, and after each
  // creator action; `insist` loads even when a load runs.
  loadCreator?(engine: Engine, insist: boolean): Promise<void>;
}
