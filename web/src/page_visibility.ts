// The page while its window is hidden (the program kept in the notification area).
//
// Repeating timers of the returned clock run on their own rhythm while the page is
// shown and once every HIDDEN_EVERY ms while it is hidden: the refresh still reads the
// install state now and then, so updates are still noticed and installed, but a page
// left hidden for days wakes the program and the web process once a minute instead of
// every second. When the window shows again the rhythm comes back and `onShown`
// callbacks run at once (the engine's forced refresh), so the page is current within
// one refresh. One-shot timers are left as they are.
import type { Clock } from "./clock";

export const HIDDEN_EVERY = 60_000;

export interface VisibilitySource extends EventTarget {
  readonly hidden: boolean;
}

export interface PageVisibility {
  clock: Clock;
  onShown(run: () => void): void;
}

interface Repeating {
  run: () => void;
  ms: number;
  timer: number;
}

export function pageVisibility(base: Clock, source: VisibilitySource): PageVisibility {
  const repeating = new Map<number, Repeating>();
  const shown: Array<() => void> = [];
  let lastId = 0;
  let hidden = source.hidden;
  const every = (ms: number) => (hidden ? Math.max(ms, HIDDEN_EVERY) : ms);

  source.addEventListener("visibilitychange", () => {
    if (source.hidden === hidden) return;
    hidden = source.hidden;
    for (const r of repeating.values()) {
      base.clearInterval(r.timer);
      r.timer = base.setInterval(r.run, every(r.ms));
    }
    if (!hidden) for (const run of shown) run();
  });

  const clock: Clock = {
    now: () => base.now(),
    elapsed: () => base.elapsed(),
    setTimeout: (run, ms) => base.setTimeout(run, ms),
    clearTimeout: (id) => base.clearTimeout(id),
    setInterval: (run, ms) => {
      const id = ++lastId;
      repeating.set(id, { run, ms, timer: base.setInterval(run, every(ms)) });
      return id;
    },
    clearInterval: (id) => {
      const r = repeating.get(id);
      if (r === undefined) return;
      base.clearInterval(r.timer);
      repeating.delete(id);
    },
  };
  return { clock, onShown: (run) => void shown.push(run) };
}
