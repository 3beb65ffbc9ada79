// The screens outside the Install tab, put together over their shared state: the
// sign-in screens, the account area, the games bar with the game offer, the add-on
// update question, the Creator tab and Settings.
import type { Screens } from "../engine/screens";
import { accountArea } from "./account";
import { askAddonUpdates } from "./addon_updaters";
import { Creator } from "./creator";
import { Games } from "./games_bar";
import { Settings } from "./settings";
import { SignIn } from "./signin";

export type PageScreens = Omit<Screens, "install">;

export function pageScreens(): PageScreens {
  const signIn = new SignIn();
  const creator = new Creator();
  // The games bar opens Settings, which lists the games the bar read.
  let settings: Settings | null = null;
  const games = new Games((engine, section) => settings?.open(engine, section));
  settings = new Settings(games, (engine) => signIn.signOut(engine));
  const shownSettings = settings;
  return {
    signIn: (engine) => signIn.screen(engine),
    creator: (engine) => creator.screen(engine),
    settings: (engine) => shownSettings.screen(engine),
    account: (engine) =>
      accountArea(
        engine,
        (section) => shownSettings.open(engine, section),
        () => signIn.signOut(engine),
      ),
    gamesBar: (engine) => games.bar(engine),
    askAddonUpdates,
    onSignedInRefresh: (engine) => void games.askOffer(engine),
    onFocus: () => games.allowOffer(),
    loadCreator: (engine, insist) => creator.load(engine, insist),
  };
}
