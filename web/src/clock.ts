// The page's clock. Everything that waits goes through it, so tests drive time.
export interface Clock {
  // The wall clock, for what the player reads (times, dates).
  now(): number;
  // Milliseconds that only move forward, for deadlines: a wall clock set back must not
  // stretch a wait.
  elapsed(): number;
  setTimeout(run: () => void, ms: number): number;
  clearTimeout(id: number): void;
  setInterval(run: () => void, ms: number): number;
  clearInterval(id: number): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  elapsed: () => performance.now(),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (id) => window.clearTimeout(id),
  setInterval: (run, ms) => window.setInterval(run, ms),
  clearInterval: (id) => window.clearInterval(id),
};
