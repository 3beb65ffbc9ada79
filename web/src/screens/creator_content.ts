// The content cards of the Creator tab: Edit Mode, AddOns with their profiles, the
// modules and the Cooldown Manager, with the row menus and the profile form.
import { button } from "../blocks/button";
import { card } from "../blocks/layout";
import { rowMenu, type MenuItem } from "../blocks/menu";
import { chip } from "../blocks/status";
import type { CommandError } from "../bridge";
import { h, type Child } from "../dom";
import type { Page } from "../engine/page";
import type { Tone } from "../icons";
import type { Capture, CaptureContent, CaptureEntry } from "../creator_replies";

// What this module uses of the page.
export type ContentPage = Pick<Page, "post" | "render">;

export interface ProfileFormState {
  addon: string;
  owner: string;
  replacing: string | null;
  name: string;
  importText: string;
  error: string | null;
}

// What the cards need of the Creator tab's state.
export interface ContentEdits<P> {
  profileForm: ProfileFormState | null;
  removing: { key: string; name: string; error: string | null } | null;
  edit(page: P, name: string, args: Record<string, unknown>): Promise<CommandError | null>;
}

const MARKS: Record<string, [string, Tone]> = {
  new: ["New", "ok"],
  updated: ["Updated", "act"],
  removed: ["Removed", "off"],
};

interface RowParts {
  name: string;
  small?: string | null;
  chips?: Child[];
  menu?: MenuItem[] | null;
  nested?: boolean;
}

function entryRow(entry: CaptureEntry, parts: RowParts): HTMLElement {
  const mark = entry.mark === null ? null : MARKS[entry.mark];
  const classes = ["crow", parts.nested ? "nested" : "", entry.mark === "removed" ? "removed" : ""].filter(Boolean).join(" ");
  const row = h(
    "div",
    { class: classes, role: "listitem" },
    h(
      "div",
      { class: "crow-main" },
      h("span", { class: "crow-name" }, parts.name),
      parts.small ? h("span", { class: "crow-sub" }, parts.small) : null,
    ),
    h("div", { class: "crow-chips" }, ...(parts.chips ?? []), mark ? chip(mark[0], mark[1]) : null),
  );
  const items = parts.menu ?? [];
  // Rows without actions keep the menu's place, so the chips line up.
  row.append(items.length > 0 ? rowMenu(parts.name, () => items, row) : h("span", { class: "more-slot", "aria-hidden": "true" }));
  return row;
}

function cardOf(label: string, rows: Child[]): HTMLElement | null {
  return rows.length === 0 ? null : card(label, [], [h("div", { class: "crows", role: "list", "aria-label": label }, ...rows)], "content-card");
}

export function contentCards<P extends ContentPage>(page: P, edits: ContentEdits<P>, capture: Capture, content: CaptureContent): Child[] {
  const unidentified = new Set(capture.unidentified.map((a) => a.name));
  const rerender = () => page.render();

  const profileRow = (p: CaptureEntry, small: string | null, nested: boolean): Child[] => {
    const menu: MenuItem[] = [];
    if (p.pasted && p.mark !== "removed" && p.addon !== null) {
      const addon = p.addon;
      menu.push(
        {
          label: "Replace…",
          action: () => {
            edits.profileForm = { addon, owner: p.owner ?? "", replacing: p.key, name: p.name, importText: "", error: null };
            rerender();
          },
        },
        {
          label: "Remove",
          action: () => {
            edits.removing = { key: p.key, name: p.name, error: null };
            rerender();
          },
        },
      );
    }
    const nodes: Child[] = [entryRow(p, { name: p.name, small, menu, nested })];
    if (edits.removing?.key === p.key) nodes.push(removeBox(page, edits, p));
    if (edits.profileForm?.replacing === p.key) nodes.push(profileForm(page, edits));
    return nodes;
  };

  const addonRows: Child[] = [];
  const placed = new Set<CaptureEntry>();
  for (const a of content.addons) {
    const chips = a.interface ? [chip("Interface", "off", "layout-template")] : [];
    const menu: MenuItem[] =
      a.key !== "" && a.mark !== "removed"
        ? [
            {
              label: a.interface ? "Remove Interface" : "Set as Interface",
              // The row menu is gone once chosen: a refusal is told as a notice.
              action: async () => {
                const failure = await edits.edit(page, "creator_interface", { addon: a.key, on: !a.interface });
                if (failure !== null) page.post({ tone: "warn", text: failure.message });
              },
            },
            {
              label: "Add profile…",
              action: () => {
                edits.profileForm = { addon: a.key, owner: a.name, replacing: null, name: "", importText: "", error: null };
                rerender();
              },
            },
          ]
        : [];
    addonRows.push(entryRow(a, { name: a.name, small: a.manual && !unidentified.has(a.name) ? "Installed by hand" : null, chips, menu }));
    if (edits.profileForm !== null && edits.profileForm.replacing === null && edits.profileForm.addon === a.key) {
      addonRows.push(profileForm(page, edits));
    }
    for (const p of content.profiles) {
      if (placed.has(p)) continue;
      if ((p.addon !== null && p.addon === a.key && a.key !== "") || (p.addon === null && p.owner === a.name)) {
        placed.add(p);
        addonRows.push(...profileRow(p, "Profile", true));
      }
    }
  }
  for (const p of content.profiles) if (!placed.has(p)) addonRows.push(...profileRow(p, p.owner, false));

  return [
    cardOf("Edit Mode", content.editMode.map((e) => entryRow(e, { name: e.name, small: "For every screen" }))),
    cardOf("AddOns", addonRows),
    cardOf("DornwickUI modules", content.modules.map((m) => entryRow(m, { name: m.name, small: m.detail }))),
    cardOf("Cooldown Manager", content.cooldowns.map((c) => entryRow(c, { name: c.setup?.name ?? c.name }))),
  ];
}

function removeBox<P extends ContentPage>(page: P, edits: ContentEdits<P>, p: CaptureEntry): HTMLElement {
  const question = `Remove the pasted profile ${p.name}?`;
  return h(
    "div",
    { class: "confirm nested", role: "group", "aria-label": question },
    h("p", { class: "confirm-question" }, question),
    h(
      "div",
      { class: "confirm-buttons" },
      button({
        label: "Remove",
        style: "danger",
        key: `remove ${p.key}`,
        action: async () => {
          const failure = await edits.edit(page, "creator_profile_remove", { profile: p.key });
          if (failure === null) edits.removing = null;
          else if (edits.removing !== null) edits.removing.error = failure.message;
        },
      }),
      button({
        label: "Cancel",
        style: "sec",
        key: `cancel remove ${p.key}`,
        action: () => {
          edits.removing = null;
          page.render();
        },
      }),
    ),
    edits.removing?.error ? h("p", { class: "field-error", role: "alert" }, edits.removing.error) : null,
  );
}

function profileForm<P extends ContentPage>(page: P, edits: ContentEdits<P>): HTMLElement {
  const form = edits.profileForm!;
  const name = h("input", { type: "text", class: "field", placeholder: "Profile name", "aria-label": "Profile name", spellcheck: "false" });
  name.value = form.name;
  name.addEventListener("input", () => (form.name = name.value));
  const text = h("textarea", { class: "field", rows: 4, placeholder: "Import string", "aria-label": "Import string", spellcheck: "false" });
  text.value = form.importText;
  text.addEventListener("input", () => (form.importText = text.value));
  return h(
    "div",
    { class: "crow form nested" },
    h(
      "p",
      {},
      form.replacing === null ? `Add a ${form.owner} profile: its name and import string.` : `Replace this ${form.owner} profile: its name and import string.`,
    ),
    name,
    text,
    h(
      "div",
      { class: "form-buttons" },
      button({
        label: "Save profile",
        style: "pri",
        icon: "save",
        action: async () => {
          const failure = await edits.edit(page, "creator_profile_paste", {
            addon: form.addon,
            replacing: form.replacing,
            name: form.name,
            import: form.importText,
            resolution: null,
          });
          if (failure === null) {
            if (edits.profileForm === form) edits.profileForm = null;
          } else {
            form.error = failure.message;
          }
        },
      }),
      button({
        label: "Cancel",
        style: "sec",
        key: "cancel profile",
        action: () => {
          edits.profileForm = null;
          page.render();
        },
      }),
    ),
    form.error === null ? null : h("p", { class: "field-error", role: "alert" }, form.error),
  );
}
