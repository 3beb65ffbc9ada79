// The names of the two web sites the screens speak of: the service where the account
// lives (the same name the program's messages use) and the maker's site, named by the
// host of the address the session reply gives; and the button that opens a fixed link.
import { button } from "../blocks/button";
import type { Page } from "../engine/page";

// What this module uses of the page.
export type LinkPage = Pick<Page, "run" | "showError">;

export const SERVICE_SITE = "Brenmar";

// "brenmar.example" for "https://www.brenmar.example/"; the address itself when it is
// not one.
export function makerSiteName(address: string): string {
  try {
    const host = new URL(address).hostname;
    return host.startsWith("www.") ? host.slice(4) : host;
  } catch {
    return address;
  }
}

// A button that opens one of the program's fixed links; a failure is the general error line.
export function linkButton(page: LinkPage, label: string, target: string, style: "lnk" | "sec"): HTMLButtonElement {
  return button({
    label,
    style,
    ...(style === "sec" ? { small: true, icon: "external-link" as const } : {}),
    action: async () => {
      try {
        await page.run("open_link", { target });
      } catch (reason) {
        page.showError(reason);
      }
    },
  });
}
