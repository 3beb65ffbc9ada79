import { test } from "node:test";
import assert from "node:assert/strict";
import { openEnvelope, type Invoke } from "../../src/bridge";
import type { Clock } from "../../src/clock";
import { Commands } from "../../src/engine/commands";
import { BAD_REPLY } from "../../src/replies";

const clock: Clock = {
  now: () => 0,
  setTimeout: () => 0,
  clearTimeout: () => {},
  setInterval: () => 0,
  clearInterval: () => {},
};

// A reply as the bridge hands it: parsed from its envelope and frozen.
const handed = (reply: unknown) => openEnvelope({ ok: reply });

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
