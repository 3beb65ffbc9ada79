// What every button does around its action, and the clock spinners take their phase
// from. The engine sets these once at start; until then they do nothing.
import { systemClock, type Clock } from "../clock";

export interface BlockHooks {
  clock: Clock;
  before: () => void; // clears the general error line, the information line and the Settings warning
  after: () => Promise<void> | void; // a forced refresh
}

export const hooks: BlockHooks = {
  clock: systemClock,
  before: () => {},
  after: () => {},
};

export function setBlockHooks(next: Partial<BlockHooks>): void {
  Object.assign(hooks, next);
}
