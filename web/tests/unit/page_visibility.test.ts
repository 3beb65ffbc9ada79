import { test } from "node:test";
import assert from "node:assert/strict";
import type { Clock } from "../../src/clock";
import { HIDDEN_EVERY, pageVisibility } from "../../src/page_visibility";

// A clock the test moves by hand: timers run in time order as it passes.
function manualClock() {
  let now = 0;
  let lastId = 0;
  const timers = new Map<number, { at: number; every: number | null; run: () => void }>();
  const clock: Clock = {
    now: () => now,
    elapsed: () => now,
    setTimeout: (run, ms) => (timers.set(++lastId, { at: now + ms, every: null, run }), lastId),
    clearTimeout: (id) => void timers.delete(id),
    setInterval: (run, ms) => (timers.set(++lastId, { at: now + ms, every: ms, run }), lastId),
    clearInterval: (id) => void timers.delete(id),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (due === undefined) break;
      const [id, t] = due;
      now = t.at;
      if (t.every === null) timers.delete(id);
      else t.at += t.every;
      t.run();
    }
    now = end;
  };
  return { clock, advance, count: () => timers.size };
}

class FakeDocument extends EventTarget {
  hidden = false;
  set(hidden: boolean) {
    this.hidden = hidden;
    this.dispatchEvent(new Event("visibilitychange"));
  }
}

test("hidden, the repeating timers run once a minute; shown, at once and on their rhythm again", () => {
  const { clock, advance } = manualClock();
  const doc = new FakeDocument();
  const visibility = pageVisibility(clock, doc);
  const runs: string[] = [];
  visibility.onShown(() => runs.push(`shown at ${clock.now()}`));
  visibility.clock.setInterval(() => runs.push(`refresh at ${visibility.clock.now()}`), 1_000);
  visibility.clock.setTimeout(() => runs.push(`once at ${clock.now()}`), 2_500);

  advance(2_000);
  doc.set(true);
  advance(HIDDEN_EVERY * 2);
  doc.set(true); // no change: nothing moves
  doc.set(false);
  advance(1_000);
  assert.deepEqual(runs, [
    "refresh at 1000",
    "refresh at 2000",
    "once at 2500",
    `refresh at ${2_000 + HIDDEN_EVERY}`,
    `refresh at ${2_000 + 2 * HIDDEN_EVERY}`,
    `shown at ${2_000 + 2 * HIDDEN_EVERY}`,
    `refresh at ${3_000 + 2 * HIDDEN_EVERY}`,
  ]);
});

test("a page that starts hidden repeats seldom from the start, and a cleared timer stays cleared", () => {
  const { clock, advance, count } = manualClock();
  const doc = new FakeDocument();
  doc.hidden = true;
  const visibility = pageVisibility(clock, doc);
  let runs = 0;
  const id = visibility.clock.setInterval(() => runs++, 500);
  advance(HIDDEN_EVERY - 1);
  assert.equal(runs, 0);
  advance(1);
  assert.equal(runs, 1);
  visibility.clock.clearInterval(id);
  doc.set(false);
  advance(HIDDEN_EVERY);
  assert.equal(runs, 1);
  assert.equal(count(), 0);
});
