// Counts of a pack view: what a whole-pack install would change, and the pending count
// that the games bar shows for a game. The maker's own add-on is the view's `brenmar`
// status ("installed" when absent), counted beside the selected rows.
import type { InstallView } from "../replies";

export interface PackCounts {
  updates: number;
  added: number;
  removed: number;
  setup: number;
  all: number;
}

export function makerStatus(view: InstallView): string {
  const status = view["brenmar"];
  return typeof status === "string" ? status : "installed";
}

export function packCounts(view: InstallView): PackCounts {
  const selected = (view.pack?.addons ?? []).filter((r) => r.selected);
  const maker = makerStatus(view);
  const withStatus = (status: string) => selected.filter((r) => r.status === status).length;
  const updates = (maker === "update_available" ? 1 : 0) + withStatus("update_available");
  const added = (maker === "missing" ? 1 : 0) + withStatus("missing");
  const removed = withStatus("will_remove");
  const setup = view.newSetup && maker !== "update_available" && maker !== "missing" ? 1 : 0;
  return { updates, added, removed, setup, all: updates + added + removed + setup };
}

// States in which a game has nothing it could install.
const NOTHING_PENDING = ["not_found", "update_needed", "no_pack", "not_ours"];

// What the games bar shows for a game: the count of a whole-pack install plus the rows
// another manager updates that are behind.
export function pendingCount(view: InstallView | null): number {
  if (view === null || view.pack === null || NOTHING_PENDING.includes(view.state)) return 0;
  const outsideBehind = view.pack.addons.filter(
    (r) => typeof r["updatedBy"] === "string" && r.status === "outside_behind",
  ).length;
  return packCounts(view).all + outsideBehind;
}
