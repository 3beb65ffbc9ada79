// The sign-in screens, one per session word that is not signed in, and the sign-out
// with the warning it may leave for them.
import { button } from "../blocks/button";
import { closeMenu } from "../blocks/menu";
import { hero, infoBar } from "../blocks/status";
import { h, type Child } from "../dom";
import type { Page } from "../engine/page";
import type { Screen } from "../engine/screens";
import { isSessionReply, isSignOutReply, type SessionNotice } from "../replies";
import { linkButton, makerSiteName, SERVICE_SITE, type LinkPage } from "./site_names";

// What this module uses of the page.
export type SignInPage = Pick<Page, "call" | "games" | "run" | "session" | "showError"> & LinkPage;

export class SignIn {
  // What the last sign-out could not finish.
  warning: SessionNotice | null = null;

  async signOut(page: SignInPage): Promise<void> {
    closeMenu();
    try {
      this.warning = (await page.call("sign_out", {}, isSignOutReply)).warning;
    } catch (reason) {
      page.showError(reason);
    }
  }

  screen(page: SignInPage): Screen {
    const session = page.session;
    const state = session?.state ?? "signed_out";
    const eyebrow = page.games?.selected.name ?? "";
    const link = (label: string, target: string) => linkButton(page, label, target, "lnk");
    const start = async () => {
      this.warning = null;
      try {
        await page.call("sign_in_start", {}, isSessionReply);
      } catch {
        // The session read shows where the sign-in stands.
      }
    };
    const cancel = () =>
      button({
        label: "Cancel",
        style: "sec",
        action: async () => {
          try {
            await page.call("sign_in_cancel", {}, isSessionReply);
          } catch (reason) {
            page.showError(reason);
          }
        },
      });

    // The warning and the notice close the screens that can follow a sign-out.
    const tail = (): Child[] => {
      const nodes: Child[] = [];
      if (this.warning !== null) nodes.push(infoBar({ tone: "warn", parts: [this.warning.message] }));
      const notice = session?.notice ?? null;
      if (notice?.code === "disconnect_unconfirmed") {
        nodes.push(h("p", { class: "small-line" }, link(notice.message, "connected_apps")));
      } else if (notice !== null) {
        nodes.push(infoBar({ tone: "warn", parts: [notice.message] }));
      }
      return nodes;
    };

    if (state === "signing_in") {
      const finishing = session?.signIn?.finishing ?? false;
      return {
        nodes: [
          hero({ eyebrow, tone: "act", icon: "spinner", title: "Finish signing in in your browser…", buttons: [cancel()] }),
          finishing
            ? null
            : h(
                "p",
                { class: "small-line" },
                "Browser didn't open? ",
                button({
                  label: "Open it again",
                  style: "lnk",
                  action: async () => {
                    try {
                      await page.run("sign_in_open_browser");
                    } catch (reason) {
                      page.showError(reason);
                    }
                  },
                }),
              ),
        ],
        center: true,
      };
    }
    if (state === "sign_in_error") {
      return {
        nodes: [
          hero({
            eyebrow,
            tone: "bad",
            icon: "x",
            title: "Sign-in couldn't finish.",
            buttons: [button({ label: "Try again", style: "pri", action: start }), cancel()],
          }),
        ],
        center: true,
      };
    }
    if (state === "checking") {
      return { nodes: [hero({ eyebrow, tone: "off", icon: "spinner", title: "Checking your account…" })], center: true };
    }
    if (state === "cant_reach" || state === "unexpected") {
      return {
        nodes: [
          hero({
            eyebrow,
            tone: "warn",
            icon: "triangle-alert",
            title: state === "cant_reach" ? "Brenmar UI can't connect right now." : "Brenmar UI got an answer it doesn't understand.",
            buttons: [button({ label: "Sign out", style: "sec", icon: "log-out", action: () => this.signOut(page) })],
          }),
          ...tail(),
        ],
        center: true,
      };
    }
    const maker = makerSiteName(session?.freeSiteUrl ?? "");
    return {
      nodes: [
        hero({
          eyebrow,
          tone: "brand",
          icon: "log-in",
          title: "Sign in to get Brenmar UI",
          subtitle: `Use your ${SERVICE_SITE} account: your browser opens ${SERVICE_SITE}'s sign-in page and brings you back here.`,
          buttons: [button({ label: `Sign in with ${SERVICE_SITE}`, style: "pri", icon: "log-in", action: start })],
        }),
        maker === "" ? null : h("p", { class: "small-line" }, link(`Install by hand on ${maker}`, "free_site")),
        ...tail(),
      ],
      center: true,
      foot: [{ text: "Brenmar UI installs and updates the AddOn, recommended AddOns and configuration for you.", icon: "info" }],
    };
  }
}
