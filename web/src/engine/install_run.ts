// What an install run changes and how it ended, judged from install views: the counts
// of a whole-pack install (noted when it starts, for its progress label) and whether a
// run that answered did not finish (no "Done." then). The words of the Install tab say
// these; the queue decides by them. The maker's own add-on is the view's `brenmar`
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

const FAILED = ["couldnt_download", "couldnt_verify", "couldnt_write"];

export const isFailed = (status: string): boolean => FAILED.includes(status);

// What a whole-pack run changes, noted when it starts.
export interface RunTotal {
  changes: number;
  own: boolean; // the maker's own add-on or a new setup is part of it
}

export function runTotal(view: InstallView | null): RunTotal {
  if (view === null) return { changes: 0, own: false };
  const c = packCounts(view);
  const maker = makerStatus(view);
  return { changes: c.all, own: maker === "missing" || maker === "update_available" || c.setup === 1 };
}

// A run that answered with a view in a failed state, or with a ticked row (or the
// maker's) that failed, did not finish, even when no command was refused.
export function runFailed(view: InstallView | null): boolean {
  if (view === null) return false;
  if (view.state === "install_failed" || view.state === "not_ours") return true;
  return isFailed(makerStatus(view)) || (view.pack?.addons ?? []).some((r) => r.selected && isFailed(r.status));
}
