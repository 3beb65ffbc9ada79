// What the Install tab keeps across renders, one per engine: the frozen row order, the
// scroll place per pack, the open-folder message, and the furthest
// step the running whole-pack install has shown.
import type { Engine, QueueItem } from "../engine/engine";
import { FrozenOrder } from "./install_words";

export class InstallTabState {
  readonly order = new FrozenOrder();
  // The game and pack the list was last drawn for, and its scroll place.
  listFor: string | null = null;
  scrollTop = 0;
  openFolderError: string | null = null;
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

const states = new WeakMap<Engine, InstallTabState>();

export function tabState(engine: Engine): InstallTabState {
  let state = states.get(engine);
  if (!state) {
    state = new InstallTabState();
    states.set(engine, state);
  }
  return state;
}
