// The screens outside the Install tab, put together over their shared state: the
// sign-in screens, the account area, the games bar with the game offer, the add-on
// update question, the Creator tab and Settings.
import type { Engine } from "../engine/engine";
import type { Screens } from "../engine/screens";
import { accountArea } from "./account";
import { askAddonUpdates } from "./addon_updaters";
import { Games } from "./games_bar";
import { SignIn } from "./signin";

export type PageScreens = Omit<Screens, "install" | "creator" | "settings">;

export function pageScreens(): PageScreens {
  const signIn = new SignIn();
  const openSettings = (engine: Engine, section: string) => {
    engine.settingsSection = section;
    engine.chooseTab("settings");
  };
  const games = new Games(openSettings);
  return {
    signIn: (engine) => signIn.screen(engine),
    account: (engine) =>
      accountArea(
        engine,
        (section) => openSettings(engine, section),
        () => signIn.signOut(engine),
      ),
    gamesBar: (engine) => games.bar(engine),
    askAddonUpdates,
    onSignedInRefresh: (engine) => void games.askOffer(engine),
    onFocus: () => games.allowOffer(),
  };
}
