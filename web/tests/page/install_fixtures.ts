// Install views for the Install tab's tests: a pack made of rows given by status, with
// the members of each row and of the view set where a case needs them.
import { installView, ok, openPage, row, signedInScript, type test } from "./fixtures";
import type { Behaviour } from "./fake_bridge";

type Page = Parameters<Parameters<typeof test>[2]>[0]["page"];
export type RowGiven = string | [string, Record<string, unknown>];

export function rowsOf(given: readonly RowGiven[]) {
  return given.map((one, i) => {
    const [status, extra] = typeof one === "string" ? [one, {}] : one;
    return { ...row(i + 1, status), ...extra };
  });
}

export function viewOf(state: string, given: readonly RowGiven[], overrides: Record<string, unknown> = {}) {
  const view = installView("retail", 0, { state });
  (view.pack as { addons: unknown[] }).addons = rowsOf(given);
  return { ...view, ...overrides };
}

// Opens the page showing `view` for every install read; `extra` scripts more commands.
export async function openWith(page: Page, view: unknown, extra: Record<string, Behaviour[]> = {}): Promise<void> {
  const script = { ...signedInScript(), install_refresh: [ok(view)], install_state: [ok(view)], ...extra };
  await openPage(page, { script });
}
