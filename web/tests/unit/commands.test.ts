import { test } from "node:test";
import assert from "node:assert/strict";
import { openEnvelope, type Invoke } from "../../src/bridge";
import type { Clock } from "../../src/clock";
import { ANSWER_TIMEOUT_MS, Commands } from "../../src/engine/commands";
import { BAD_REPLY } from "../../src/replies";

const clock: Clock = {
  now: () => 0,
  elapsed: () => 0,
  setTimeout: () => 0,
  clearTimeout: () => {},
  setInterval: () => 0,
  clearInterval: () => {},
};

// A reply as the bridge hands it: parsed from its envelope and frozen.
const handed = (reply: unknown) => openEnvelope({ ok: reply });
const isBoolean = (v: unknown): v is boolean => typeof v === "boolean";

test("a reply skips its check only when it is the very frozen value that passed it", async () => {
  const good = handed({ rows: [1, 2] });
  const bad = handed({ rows: "no" });
  const loose = { rows: [1] };
  const cases: Array<{ what: string; replies: unknown[]; checks: number; outcomes: string }> = [
    { what: "the same answer handed again", replies: [good, good, good], checks: 1, outcomes: "ok ok ok" },
    { what: "an equal answer parsed anew", replies: [good, handed({ rows: [1, 2] })], checks: 2, outcomes: "ok ok" },
    { what: "a refused answer handed again", replies: [bad, bad], checks: 2, outcomes: "bad bad" },
    { what: "a passed answer, a refused one, the passed one", replies: [good, bad, good], checks: 2, outcomes: "ok bad ok" },
    { what: "an answer that is not frozen", replies: [loose, loose], checks: 2, outcomes: "ok ok" },
    { what: "null", replies: [null, null], checks: 2, outcomes: "bad bad" },
  ];
  for (const { what, replies, checks, outcomes } of cases) {
    let ran = 0;
    const guard = (v: unknown): v is { rows: number[] } => {
      ran += 1;
      return typeof v === "object" && v !== null && Array.isArray((v as { rows?: unknown }).rows);
    };
    const queue = [...replies];
    const invoke: Invoke = async () => queue.shift();
    const commands = new Commands(invoke, clock);
    const seen: string[] = [];
    for (let i = 0; i < replies.length; i++) {
      try {
        await commands.call("install_state", {}, guard);
        seen.push("ok");
      } catch (reason) {
        assert.deepEqual(reason, BAD_REPLY, what);
        seen.push("bad");
      }
    }
    assert.equal(seen.join(" "), outcomes, what);
    assert.equal(ran, checks, what);
  }
});

// A clock the test moves by hand, counting the timers set on it; answers that arrive
// with a timer are taken before the next timer runs. Its wall clock can be set apart
// from the time that passes.
function manualClock() {
  let now = 0;
  let wall = 0;
  let lastId = 0;
  let set = 0;
  const timers = new Map<number, { at: number; run: () => void }>();
  const clock: Clock = {
    now: () => now + wall,
    elapsed: () => now,
    setTimeout: (run, ms) => (set++, timers.set(++lastId, { at: now + ms, run }), lastId),
    clearTimeout: (id) => void timers.delete(id),
    setInterval: () => assert.fail("the calls set no repeating timer"),
    clearInterval: () => {},
  };
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      await settle();
      const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (due === undefined) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].run();
    }
    now = end;
    await settle();
  };
  return { clock, advance, set: () => set, setWall: (by: number) => void (wall += by) };
}

test("calls fail at their own deadline, while calls answered in time set no timer each", async () => {
  // Each call: when it leaves (ms), when its answer comes after that (null: never) and
  // its own time limit; the outcome is "ok" or the time it failed.
  interface Call {
    at: number;
    answer: number | null;
    limit: number;
    // The wall clock moved by this much as the call leaves.
    wall?: number;
  }
  const second = (i: number): Call => ({ at: i * 1_000, answer: 5, limit: ANSWER_TIMEOUT_MS });
  const cases: Array<{ what: string; calls: Call[]; outcomes: string[]; timers: number }> = [
    {
      what: "a minute of polls answered at once",
      calls: Array.from({ length: 60 }, (_, i) => second(i)),
      outcomes: Array.from({ length: 60 }, () => "ok"),
      timers: 7,
    },
    {
      what: "a poll that never answers among polls that do",
      calls: [second(0), { at: 1_000, answer: null, limit: ANSWER_TIMEOUT_MS }, second(2), second(3)],
      outcomes: ["ok", "failed at 11000", "ok", "ok"],
      timers: 2,
    },
    {
      what: "an answer just in time and one too late",
      calls: [
        { at: 0, answer: ANSWER_TIMEOUT_MS - 10, limit: ANSWER_TIMEOUT_MS },
        { at: 500, answer: ANSWER_TIMEOUT_MS + 10, limit: ANSWER_TIMEOUT_MS },
      ],
      outcomes: ["ok", "failed at 10500"],
      timers: 2,
    },
    {
      what: "a shorter limit after a longer one",
      calls: [
        { at: 0, answer: null, limit: ANSWER_TIMEOUT_MS },
        { at: 1_000, answer: null, limit: 2_000 },
        { at: 1_500, answer: 1_000, limit: 2_000 },
      ],
      outcomes: ["failed at 10000", "failed at 3000", "ok"],
      timers: 3,
    },
    {
      what: "the wall clock set back an hour and forward a day while calls wait",
      calls: [
        { at: 0, answer: null, limit: ANSWER_TIMEOUT_MS },
        { at: 2_000, answer: null, limit: ANSWER_TIMEOUT_MS, wall: -3_600_000 },
        { at: 4_000, answer: 1_000, limit: ANSWER_TIMEOUT_MS, wall: 86_400_000 },
      ],
      outcomes: ["failed at 10000", "failed at 12000", "ok"],
      timers: 3,
    },
  ];
  for (const { what, calls, outcomes, timers } of cases) {
    const { clock, advance, set, setWall } = manualClock();
    // The answers come by a clock of their own, so that only the calls' timers count.
    const answers = manualClock();
    const invoke: Invoke = (_name, args) =>
      new Promise((resolve) => {
        const after = (args as { answer: number | null }).answer;
        if (after !== null) answers.clock.setTimeout(() => resolve(handed(true)), after);
      });
    const commands = new Commands(invoke, clock);
    // The two clocks move on together, 5 ms at a time (every time of the table is a
    // multiple of it, and no answer comes in the same step as a deadline).
    const run = async (ms: number) => {
      for (let i = 0; i < ms; i += 5) await Promise.all([advance(5), answers.advance(5)]);
    };
    const seen: string[] = calls.map(() => "pending");
    let at = 0;
    for (const [i, call] of calls.entries()) {
      await run(call.at - at);
      at = call.at;
      setWall(call.wall ?? 0);
      commands.withTimeout(commands.call("window_asks", { answer: call.answer }, isBoolean), call.limit).then(
        () => (seen[i] = "ok"),
        (reason: unknown) => {
          assert.deepEqual(reason, BAD_REPLY, what);
          seen[i] = `failed at ${clock.elapsed()}`;
        },
      );
    }
    await run(2 * ANSWER_TIMEOUT_MS);
    assert.deepEqual(seen, outcomes, what);
    assert.ok(set() <= timers, `${what}: ${set()} timers set, at most ${timers} expected`);
  }
});
