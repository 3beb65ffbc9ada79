// A plain Install screen that stands until the Install tab's own module is handed to
// the engine: enough to show the state and the add-on list with the building blocks.
import { avatar, card } from "../blocks/layout";
import { button } from "../blocks/button";
import { rowMenu } from "../blocks/menu";
import { chip, hero, infoBar, progressBar } from "../blocks/status";
import { h, type Child } from "../dom";
import type { Tone } from "../icons";
import type { Engine } from "../engine/engine";
import type { Screen, Screens } from "../engine/screens";
import type { AddonRow } from "../replies";
import { count } from "../text";

const STATUS: Record<string, [string, Tone]> = {
  up_to_date: ["Up to date", "ok"],
  installed: ["Installed", "ok"],
  update_available: ["Update available", "act"],
  missing: ["Not installed", "act"],
  will_remove: ["Will be removed", "off"],
  not_managed: ["Not managed", "off"],
  manual_install: ["Install by hand", "warn"],
  unchecked: ["Not checked", "warn"],
  couldnt_download: ["Couldn't download", "bad"],
  couldnt_verify: ["Couldn't verify", "bad"],
  couldnt_write: ["Couldn't write", "bad"],
};

function addonRow(engine: Engine, row: AddonRow, picture: string | null): HTMLElement {
  const running = engine.running?.key === row.key;
  const waiting = engine.queue.some((q) => q.key === row.key);
  const status = running ? (row.status === "update_available" ? "updating" : "installing") : row.status;
  const [label, tone] = waiting ? ["Waiting", "off" as Tone] : (STATUS[status] ?? [status.replaceAll("_", " "), "info" as Tone]);
  const version = row.latestVersion ?? row.installedVersion ?? "";
  const element = h(
    "div",
    { class: "row", role: "listitem" },
    avatar(row.name, picture),
    h("div", { class: "row-main" }, h("span", { class: "row-name" }, row.name), h("span", { class: "row-sub tag" }, version)),
    status === "installing" || status === "updating" ? chip(status === "installing" ? "Installing" : "Updating", "spin") : chip(label, tone),
  );
  const items = () =>
    waiting
      ? [{ label: "Cancel", action: () => engine.cancel(row.key) }]
      : [{ label: "Install", action: () => engine.enqueue({ key: row.key, command: "install_one", args: { addon: row.key } }) }];
  element.append(rowMenu(row.name, items, element));
  return element;
}

function install(engine: Engine): Screen {
  const view = engine.view;
  if (view === null) {
    return { nodes: [hero({ tone: "brand", icon: "spinner", title: "Reading your game…" })], center: true };
  }
  const rows = view.pack?.addons ?? [];
  const pending = rows.filter((r) => r.status === "update_available" || r.status === "missing").length;
  const whole = engine.running?.key === "*";
  const progress = engine.progress;
  const top = whole
    ? hero({
        tone: "act",
        icon: "spinner",
        title: "Installing your setup…",
        subtitle: progressBar(progress?.done ?? 0, progress?.total ?? engine.packTotal?.changes ?? 0, "AddOns"),
      })
    : pending > 0
      ? hero({
          tone: "act",
          title: `${count(pending, "update")} to install`,
          subtitle: "Your setup is ready to update.",
          buttons: [button({ label: "Install updates", style: "pri", icon: "download", action: () => engine.enqueue({ key: "*", command: "install_all", args: {} }) })],
        })
      : hero({ tone: "ok", title: "Everything is up to date", subtitle: `${count(rows.length, "AddOn")} in your setup.` });
  const list = h("div", { class: "rows", role: "list" }, ...rows.map((r) => addonRow(engine, r, engine.icons[r.key] ?? null)));
  const refusal = engine.lastRefusal;
  const notes: Child[] = [];
  if (refusal !== null && refusal.packId === (view.pack?.id ?? null)) notes.push(infoBar({ tone: "bad", parts: [refusal.error.message] }));
  if (engine.done) notes.push(infoBar({ tone: "ok", parts: ["Done."] }));
  return {
    nodes: [...notes, top, card("AddOns", [h("span", { class: "tag" }, count(rows.length, "AddOn"))], [list])],
    foot: view.release ? [{ text: `Release ${view.release.number}`, icon: "archive" }] : [],
  };
}

export const basicScreens: Pick<Screens, "install"> = { install };
