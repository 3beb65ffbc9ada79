// The Creator tab of admin accounts: loading the creator state (with the automatic
// pack save), the capture chooser, the publishing hero, publishing and making a
// release stable, the "Needs you" card with its link form, the content cards and the
// earlier versions. Each action keeps its own error where it was started.
import { errorPair, type CommandError } from "../bridge";
import { button } from "../blocks/button";
import { disclosure } from "../blocks/layout";
import { hero, infoBar } from "../blocks/status";
import { h, uniqueId, type Child } from "../dom";
import type { Page } from "../engine/page";
import { icon } from "../icons";
import { isRecord } from "../replies";
import { isCreatorReply, isSectionsOpen, type Capture, type CreatorReply, type PublishState, type Release } from "../creator_replies";
import { shortDate, shortMoment } from "../text";
import { contentCards, type ContentEdits, type ProfileFormState, type ContentPage } from "./creator_content";
import { captureHasChanges, captureIndex, contentMarked, creatorHero, reviewAgain, shownContent, tellsMessage } from "./creator_rules";

// What this module uses of the page.
export type CreatorPage = Pick<Page, "call" | "clock" | "creator" | "installScreen" | "render" | "run"> & ContentPage;

// A confirmation waiting in place of its button: going back to a release, or releasing
// the beta one to everyone.
interface Confirmation {
  kind: "back" | "release";
  number: number;
}

const EARLIER = "earlierReleases";
const USERS_SEE_IT = "The setup's users see it as an update in their app.";

export class Creator implements ContentEdits<CreatorPage> {
  index = 0;
  loadError: string | null = null;
  private loading = false;
  private sectionsRead = false;
  publishing: number | null = null;
  publishError: CommandError | null = null;
  confirmation: Confirmation | null = null;
  stableError: string | null = null;
  earlierOpen = false;
  linking: string | null = null;
  linkText = "";
  linkError: string | null = null;
  profileForm: ProfileFormState | null = null;
  removing: { key: string; name: string; error: string | null } | null = null;
  private autoSavedAt: number | null = null;

  // --- loading -------------------------------------------------------------------------

  async load(page: CreatorPage, insist: boolean): Promise<void> {
    if (this.loading && !insist) return;
    this.loading = true;
    try {
      if (!this.sectionsRead) {
        this.sectionsRead = true;
        try {
          this.earlierOpen = (await page.call("sections_open", {}, isSectionsOpen))[EARLIER] === true;
        } catch {
          // Closed lists.
        }
      }
      if (page.creator === null || page.creator.pending) {
        try {
          page.creator = await page.call("creator_local", {}, isCreatorReply);
          this.loadError = null;
          page.render();
        } catch (reason) {
          this.loadError = errorPair(reason).message;
        }
      }
      page.creator = await page.call("creator_state", {}, isCreatorReply);
      this.loadError = null;
      await this.saveAutomatically(page, page.creator);
    } catch (reason) {
      this.loadError = errorPair(reason).message;
    } finally {
      this.loading = false;
      page.render();
    }
  }

  // A capture without marked content against a published release is saved as the pack
  // once, so that its changes show against what was saved.
  private async saveAutomatically(page: CreatorPage, reply: CreatorReply): Promise<void> {
    const index = captureIndex(reply, this.index);
    const capture = reply.captures[index];
    if (!capture || capture.content === null || !reply.publish?.newest) return;
    if (this.autoSavedAt === capture.capturedAt || !captureHasChanges(capture) || contentMarked(capture.content)) return;
    this.autoSavedAt = capture.capturedAt;
    await page.call("creator_save_pack", { capture: index }, isRecord);
    page.creator = await page.call("creator_state", {}, isCreatorReply);
  }

  // --- actions -------------------------------------------------------------------------

  private capture(page: CreatorPage): Capture | null {
    const reply = page.creator;
    return reply === null ? null : (reply.captures[captureIndex(reply, this.index)] ?? null);
  }

  async publish(page: CreatorPage, number: number): Promise<void> {
    if (this.publishing !== null) return;
    this.publishing = number;
    this.publishError = null;
    page.render();
    const capture = this.capture(page);
    try {
      // A failed save stops here: publishing would send the pack saved before.
      if (capture !== null && captureHasChanges(capture)) {
        await page.call("creator_save_pack", { capture: captureIndex(page.creator!, this.index) }, isRecord);
      }
      await page.call("creator_publish", { number }, isRecord);
    } catch (reason) {
      this.publishError = errorPair(reason);
    }
    this.publishing = null;
    await this.load(page, true);
  }

  async makeStable(page: CreatorPage, release: number): Promise<void> {
    try {
      await page.run("creator_make_stable", { release });
      this.confirmation = null;
      this.stableError = null;
      this.setEarlierOpen(page, false);
    } catch (reason) {
      this.stableError = errorPair(reason).message;
    }
    await this.load(page, true);
  }

  private setEarlierOpen(page: CreatorPage, open: boolean): void {
    this.earlierOpen = open;
    page.run("section_remember", { section: EARLIER, open }).catch(() => {});
  }

  // An edit of the saved pack, with the chosen capture added to its arguments.
  async edit(page: CreatorPage, name: string, args: Record<string, unknown>): Promise<CommandError | null> {
    let failure: CommandError | null = null;
    try {
      await page.run(name, { capture: captureIndex(page.creator!, this.index), ...args });
    } catch (reason) {
      failure = errorPair(reason);
    }
    await this.load(page, true);
    return failure;
  }

  private async link(page: CreatorPage, addon: string, name: string): Promise<void> {
    try {
      await page.run("creator_link", { addon, link: this.linkText });
      this.linking = null;
      this.linkText = "";
      this.linkError = null;
    } catch (reason) {
      const error = errorPair(reason);
      this.linkError = error.code === "link_folder_missing" ? `This CurseForge project doesn't contain ${name}.` : error.message;
    }
    await this.load(page, true);
  }

  private async conflict(page: CreatorPage, addon: string, keepLink: boolean): Promise<void> {
    try {
      await page.run("creator_conflict", { addon, keepLink });
      this.linkError = null;
    } catch (reason) {
      this.linkError = errorPair(reason).message;
    }
    await this.load(page, true);
  }

  // --- the screen ----------------------------------------------------------------------

  screen(page: CreatorPage): { nodes: Child[]; center?: boolean } {
    const reply = page.creator;
    if (reply === null) {
      return {
        nodes: this.loadError === null ? [] : [hero({ tone: "warn", icon: "triangle-alert", title: this.loadError })],
        center: true,
      };
    }
    if (!reply.found) return page.installScreen();
    this.index = captureIndex(reply, this.index);
    const capture = reply.captures[this.index] ?? null;
    if (capture === null && reply.savedAt === null) {
      return {
        nodes: [hero({ tone: "off", icon: "gamepad-2", title: "No capture yet", subtitle: "In game, type /brenc, then Save and Store. It shows up here." })],
        center: true,
      };
    }
    const bars = this.bars(page, reply);
    const publish = reply.publish;
    if (publish === null || publish.unreachable) {
      const waiting = publish === null && reply.pending;
      const top = waiting
        ? hero({
            tone: "brand",
            icon: "upload",
            title: "Ready to publish",
            buttons: [button({ label: "Publish", style: "pri", icon: "upload", disabled: true, action: () => {} })],
          })
        : hero({ tone: "warn", icon: "triangle-alert", title: "Publishing isn't available right now", subtitle: "Brenmar UI can't connect. Try again later." });
      const content = capture?.content ?? null;
      return {
        nodes: [top, ...bars, ...(content === null ? [] : contentCards(page, this, capture!, content))],
        center: content === null,
      };
    }
    const shown = shownContent(capture, publish);
    return {
      nodes: [
        this.hero(page, publish, shown),
        ...this.publishBars(),
        this.stableError === null ? null : infoBar({ tone: "warn", parts: [this.stableError] }),
        ...bars,
        ...(capture === null ? [] : this.needsYou(page, capture)),
        ...(shown === null || capture === null ? [] : contentCards(page, this, capture, shown)),
        this.earlier(page, publish),
      ],
    };
  }

  private bars(page: CreatorPage, reply: CreatorReply): Child[] {
    const nodes: Child[] = [];
    if (reply.unchecked) nodes.push(infoBar({ tone: "warn", parts: ["Couldn't check AddOns with CurseForge. Try again."] }));
    if (reply.captures.length > 1) {
      const group = uniqueId("capture");
      const now = page.clock.now();
      nodes.push(
        h(
          "fieldset",
          { class: "chooser" },
          h("legend", {}, "Captures were found in more than one account. Choose one:"),
          h(
            "div",
            { class: "radio-group", role: "radiogroup" },
            ...reply.captures.map((c, i) => {
              const input = h("input", { type: "radio", name: group, value: String(i) });
              input.checked = i === this.index;
              input.addEventListener("change", () => {
                this.index = i;
                page.render();
              });
              return h("label", { class: "radio-row" }, input, h("span", { class: "radio-label" }, `${c.character}, ${c.realm}, ${shortMoment(c.capturedAt, now)}`));
            }),
          ),
        ),
      );
    }
    return nodes;
  }

  private hero(page: CreatorPage, publish: PublishState, shown: ReturnType<typeof shownContent>): HTMLElement {
    const choice = creatorHero(publish, shown, this.publishing, this.publishError !== null);
    const publishButton = (label: string) =>
      button({ label, style: "pri", icon: label === "Publish" ? "upload" : "refresh-cw", action: () => this.publish(page, publish.next) });
    switch (choice.kind) {
      case "publishing":
        return hero({ tone: "act", icon: "spinner", title: `Publishing Version ${choice.number}…`, subtitle: "Keep this window open until it's done." });
      case "failed": {
        const review = reviewAgain(this.publishError!.code);
        return hero({
          tone: "bad",
          icon: "x",
          title: "Publishing didn't finish",
          subtitle: "Nothing changed for the setup's users.",
          buttons: [
            review
              ? button({ label: "Review again", style: "pri", action: () => (this.publishError = null) })
              : publishButton("Try again"),
          ],
        });
      }
      case "ready":
        return hero({ tone: "brand", icon: "upload", title: "Ready to publish", subtitle: `Version ${choice.next}`, buttons: [publishButton("Publish")] });
      case "release": {
        const open = this.confirmation?.kind === "release" && this.confirmation.number === choice.number;
        const release = () => button({ label: "Release to everyone", style: "pri", action: () => this.makeStable(page, choice.number) });
        return hero({
          tone: "act",
          icon: "check",
          title: "Ready to release",
          subtitle: open
            ? h("div", {}, `Version ${choice.number}`, this.confirmBox(`Release Version ${choice.number} to everyone?`, release(), page))
            : `Version ${choice.number}`,
          buttons: open
            ? []
            : [
                button({
                  label: "Release to everyone",
                  style: "pri",
                  action: () => {
                    this.confirmation = { kind: "release", number: choice.number };
                    page.render();
                  },
                }),
              ],
        });
      }
      case "current":
        return hero({
          tone: "ok",
          icon: "circle-check",
          title: "Up to date",
          ...(choice.newest === null ? {} : { subtitle: `Version ${choice.newest}` }),
        });
    }
  }

  private publishBars(): Child[] {
    const error = this.publishError;
    if (error === null || this.publishing !== null || !tellsMessage(error.code)) return [];
    return [infoBar({ tone: "warn", parts: [error.message] })];
  }

  private confirmBox(question: string, yes: HTMLButtonElement, page: CreatorPage): HTMLElement {
    return h(
      "div",
      { class: "confirm", role: "group", "aria-label": question },
      h("p", { class: "confirm-question" }, question),
      h("p", { class: "small" }, USERS_SEE_IT),
      h(
        "div",
        { class: "confirm-buttons" },
        yes,
        button({
          label: "Cancel",
          style: "sec",
          key: `cancel ${question}`,
          action: () => {
            this.confirmation = null;
            page.render();
          },
        }),
      ),
    );
  }

  private needsYou(page: CreatorPage, capture: Capture): Child[] {
    if (capture.unidentified.length === 0 && capture.conflicts.length === 0) return [];
    const rows: Child[] = [];
    for (const addon of capture.unidentified) {
      if (this.linking === addon.key) {
        const field = h("input", {
          type: "text",
          class: "field",
          placeholder: "CurseForge project page or number",
          "aria-label": `${addon.name}'s CurseForge project page or number`,
          spellcheck: "false",
        });
        field.value = this.linkText;
        field.addEventListener("input", () => (this.linkText = field.value));
        rows.push(
          h(
            "div",
            { class: "crow form" },
            h("p", {}, `Link ${addon.name} to its CurseForge project: paste its page, or type its project number.`),
            field,
            h(
              "div",
              { class: "form-buttons" },
              button({ label: "Link", style: "pri", key: `link ${addon.key}`, action: () => this.link(page, addon.key, addon.name) }),
              button({
                label: "Cancel",
                style: "sec",
                key: `cancel link ${addon.key}`,
                action: () => {
                  this.linking = null;
                  this.linkText = "";
                  this.linkError = null;
                  page.render();
                },
              }),
            ),
            this.linkError === null ? null : h("p", { class: "field-error", role: "alert" }, this.linkError),
          ),
        );
        continue;
      }
      rows.push(
        h(
          "div",
          { class: "crow" },
          h("div", { class: "crow-main" }, h("span", { class: "crow-name" }, addon.name), h("span", { class: "crow-sub" }, " · Couldn't identify automatically")),
          button({
            label: "Link",
            style: "sec",
            small: true,
            icon: "link",
            key: `open link ${addon.key}`,
            action: () => {
              this.linking = addon.key;
              this.linkText = "";
              this.linkError = null;
              page.render();
            },
          }),
        ),
      );
    }
    for (const addon of capture.conflicts) {
      rows.push(
        h(
          "div",
          { class: "crow" },
          h("div", { class: "crow-main" }, h("span", { class: "crow-name" }, addon.name), h("span", { class: "crow-sub" }, " · CurseForge found another project than its link")),
          h(
            "div",
            { class: "crow-actions" },
            button({ label: "Keep the link", style: "sec", small: true, key: `keep ${addon.key}`, action: () => this.conflict(page, addon.key, true) }),
            button({ label: "Use what CurseForge found", style: "sec", small: true, key: `use ${addon.key}`, action: () => this.conflict(page, addon.key, false) }),
          ),
        ),
      );
    }
    const head = h("span", { class: "needs-head warn" }, icon("triangle-alert"), "Needs you");
    const nodes: Child[] = [h("section", { class: "card needs" }, h("header", { class: "card-head" }, head), h("div", { class: "card-body crows" }, ...rows))];
    if (this.linkError !== null && this.linking === null) nodes.push(infoBar({ tone: "warn", parts: [this.linkError] }));
    return nodes;
  }

  private earlier(page: CreatorPage, publish: PublishState): Child {
    if (publish.earlier.length === 0) return null;
    const row = (release: Release): HTMLElement => {
      if (this.confirmation?.kind === "back" && this.confirmation.number === release.number) {
        return h(
          "div",
          { class: "crow" },
          this.confirmBox(
            `Go back to Version ${release.number}?`,
            button({ label: "Go back", style: "pri", action: () => this.makeStable(page, release.number) }),
            page,
          ),
        );
      }
      return h(
        "div",
        { class: "crow" },
        h(
          "div",
          { class: "crow-main" },
          h("span", { class: "crow-name" }, `Version ${release.number}`),
          release.publishedAt === null ? null : h("span", { class: "crow-sub" }, ` · ${shortDate(release.publishedAt)}`),
        ),
        button({
          label: "Go back to this version",
          style: "sec",
          small: true,
          icon: "rotate-ccw",
          key: `back ${release.number}`,
          action: () => {
            this.confirmation = { kind: "back", number: release.number };
            page.render();
          },
        }),
      );
    };
    return h(
      "section",
      { class: "earlier" },
      disclosure("Earlier versions", this.earlierOpen, () => [h("div", { class: "crows" }, ...publish.earlier.map(row))], (open) => {
        this.setEarlierOpen(page, open);
        page.render();
      }),
    );
  }
}
