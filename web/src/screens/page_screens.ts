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
  // Settings lists the games the bar read; the bar's menu opens Settings.
  const games = new Games();
  const settings = new Settings(games, (page) => signIn.signOut(page));
  return {
    signIn: (page) => signIn.screen(page),
    creator: (page) => creator.screen(page),
    settings: (page) => settings.screen(page),
    account: (page) =>
      accountArea(
        page,
        (section) => settings.open(page, section),
        () => signIn.signOut(page),
      ),
    gamesBar: (page) => games.bar(page, (section) => settings.open(page, section)),
    askAddonUpdates,
    onSignedInRefresh: (page) => void games.askOffer(page),
    onFocus: () => games.allowOffer(),
    loadCreator: (page, insist) => creator.load(page, insist),
  };
}
