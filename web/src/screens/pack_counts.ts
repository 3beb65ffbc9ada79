// The pending count that the games bar shows for a game: what a whole-pack install
// would change (engine/install_run.ts), the rows that run now, and the rows another
// manager updates that are behind.
import { packCounts } from "../engine/install_run";
import type { InstallView } from "../replies";

// States in which a game has nothing it could install.
const NOTHING_PENDING = ["not_found", "update_needed", "no_pack", "not_ours"];

// A row the view shows being written is still to do until the run has written it.
const RUNNING = ["installing", "updating"];

export function pendingCount(view: InstallView | null): number {
  if (view === null || view.pack === null || NOTHING_PENDING.includes(view.state)) return 0;
  const outsideBehind = view.pack.addons.filter(
    (r) => typeof r["updatedBy"] === "string" && r.status === "outside_behind",
  ).length;
  const running = view.pack.addons.filter((r) => r.selected && RUNNING.includes(r.status)).length;
  return packCounts(view).all + outsideBehind + running;
}
