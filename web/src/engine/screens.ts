// What the engine asks of the screens. The Install, Creator, Settings and sign-in
// screens, the games bar and the account area are built by their own modules and
// handed to the engine at start; each builder is handed the page (see page.ts), reads
// its state, calls its actions and returns blocks (see blocks/).
import type { Child } from "../dom";
import type { AddonUpdatesReply } from "../replies";
import type { Page, Screen } from "./page";

export type { FootPart, Screen, Tab } from "./page";

export interface Screens {
  install(page: Page): Screen;
  creator(page: Page): Screen;
  settings(page: Page): Screen;
  signIn(page: Page): Screen;
  // The content of the games bar and of the account area (empty arrays leave them empty).
  gamesBar(page: Page): Child[];
  account(page: Page): Child[];
  // Called when a queued install has just written a new setup into the game.
  finishInGame?(page: Page): void;
  // Offered each add-on updates reply until it answers true (it asked the question);
  // after that the question is not asked again while the page lives.
  askAddonUpdates?(page: Page, reply: AddonUpdatesReply): boolean;
  // Called by every refresh while signed in (the game offer asks from here).
  onSignedInRefresh?(page: Page): void;
  // Called when the window gains focus.
  onFocus?(page: Page): void;
  // Loads the creator state beside an install read on the Creator tab, and after each
  // creator action; `insist` loads even when a load runs.
  loadCreator?(page: Page, insist: boolean): Promise<void>;
}
