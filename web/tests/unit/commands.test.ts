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

const frozen = (reply: unknown) => openEnvelope({ ok: reply });

test("a reply is checked again unless it is the very frozen value a guard passed before", async () => {
  const good = frozen({ rows: [1, 2] });
  const bad = frozen({ rows: "no" });
  const loose = { rows: [1] };
  const cases: Array<{ what: string; replies: unknown[]; checks: number; outcomes: Array<"ok" | "bad"> }> = [
    { what: "the same answer handed again", replies: [good, good, good], checks: 1, outcomes: ["ok", "ok", "ok"] },
    { what: "an equal answer parsed anew", replies: [good, frozen({ rows: [1, 2] })], checks: 2, outcomes: ["ok", "ok"] },
    { what: "a bad answer handed again", replies: [bad, bad], checks: 2, outcomes: ["bad", "bad"] },
    { what: "a passed answer, then a bad one", replies: [good, bad, good], checks: 2, outcomes: ["ok", "bad", "ok"] },
    { what: "an answer not frozen", replies: [loose, loose], checks: 2, outcomes: ["ok", "ok"] },
    { what: "null", replies: [null, null], checks: 2, outcomes: ["bad", "bad"] },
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
    const seen: Array<"ok" | "bad"> = [];
    for (let i = 0; i < replies.length; i++) {
      try {
        await commands.call("install_state", {}, guard);
        seen.push("ok");
      } catch (reason) {
        assert.deepEqual(reason, BAD_REPLY, what);
        seen.push("bad");
      }
    }
    assert.deepEqual(seen, outcomes, what);
    assert.equal(ran, checks, what);
  }
});
