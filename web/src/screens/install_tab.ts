// What the Install tab keeps across renders, one per page: the frozen row order, the
// scroll place per pack, the open-folder message, and the furthest
// step the running whole-pack install has shown.
import type { QueueItem } from "../engine/page";
import { FrozenOrder } from "./install_words";

export class InstallTabState {
  readonly order = new FrozenOrder();
  // The game and pack the list was last drawn for, and its scroll place.
  listFor: string | null = null;
  scrollTop = 0;
  openFolderError: string | null = null;
  // The row elements of the last render by row key, with what they were drawn from: a
  // row drawn from the same things is taken over as it is, so that a render of a long
  // list rebuilds only the rows that changed.
  rows = new Map<string, { drawnFrom: string; element: HTMLElement }>();
  // The furthest step shown for one running item, so that the label never goes back.
  private stepOf: QueueItem | null = null;
  private step = 0;

  furthestStep(item: QueueItem | null, step: number): number {
    if (item !== this.stepOf) {
      this.stepOf = item;
      this.step = 0;
    }
    this.step = Math.max(this.step, step);
    return this.step;
  }
}

// Keyed by the page object the screens are handed.
const states = new WeakMap<object, InstallTabState>();

export function tabState(page: object): InstallTabState {
  let state = states.get(page);
  if (!state) {
    state = new InstallTabState();
    states.set(page, state);
  }
  return state;
}
