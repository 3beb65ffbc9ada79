// The account area of the nav row: the account's avatar and name, opening the account
// menu ("Account" while signed in, "Sign out").
import { avatar } from "../blocks/layout";
import { closeMenu, menuIsOpen, openMenu, type MenuItem } from "../blocks/menu";
import { h, type Child } from "../dom";
import type { Page } from "../engine/page";

// What this module uses of the page.
export type AccountPage = Pick<Page, "session" | "signedIn">;

export function accountArea(page: AccountPage, openSettings: (section: string) => void, signOut: () => Promise<void>): Child[] {
  const account = page.session?.account;
  if (!account) return [];
  const b = h(
    "button",
    { type: "button", class: "account-button", id: "account-button", "aria-haspopup": "menu", "aria-expanded": "false" },
    avatar(account.displayName, account.avatar),
    h("span", { class: "account-name" }, account.displayName),
  );
  b.addEventListener("click", (event) => {
    event.stopPropagation();
    if (menuIsOpen() && b.getAttribute("aria-expanded") === "true") {
      closeMenu();
      return;
    }
    const items: MenuItem[] = [];
    if (page.signedIn) items.push({ label: "Account", icon: "user", action: () => openSettings("account") });
    items.push({ label: "Sign out", icon: "log-out", action: signOut });
    openMenu(items, b, null);
  });
  return [b];
}
