import { test } from "node:test";
import assert from "node:assert/strict";
import { errorPair, FALLBACK_MESSAGE, openEnvelope } from "../../src/bridge";
import { expectReply, isSessionReply, BAD_REPLY } from "../../src/replies";

function outcome(envelope: unknown): { ok: unknown } | { thrown: unknown } {
  try {
    return { ok: openEnvelope(envelope) };
  } catch (thrown) {
    return { thrown };
  }
}

test("envelopes: a reply, an error object, a refusal text, and anything else", () => {
  const internal = { code: "internal", message: FALLBACK_MESSAGE };
  const cases: Array<[unknown, unknown]> = [
    [{ ok: { a: 1 } }, { ok: { a: 1 } }],
    [{ ok: null }, { ok: null }],
    ['{"ok":[1,2]}', { ok: [1, 2] }],
    [{ error: { code: "installing", message: "An install is running." } }, { thrown: { code: "installing", message: "An install is running." } }],
    [{ reject: "Command x not allowed by ACL" }, { thrown: "Command x not allowed by ACL" }],
    [{ ok: 1, error: { code: "a", message: "b" } }, { thrown: internal }],
    [{ error: { code: 7, message: "b" } }, { thrown: internal }],
    [{ error: "text" }, { thrown: internal }],
    [{ reject: 5 }, { thrown: internal }],
    [{}, { thrown: internal }],
    [null, { thrown: internal }],
    [[{ ok: 1 }], { thrown: internal }],
    ["not json", { thrown: internal }],
    [undefined, { thrown: internal }],
  ];
  for (const [envelope, want] of cases) assert.deepEqual(outcome(envelope), want, JSON.stringify(envelope));
});

test("any rejection becomes a code and a message", () => {
  const cases: Array<[unknown, { code: string; message: string }]> = [
    [{ code: "signed_out", message: "Sign in again." }, { code: "signed_out", message: "Sign in again." }],
    [{ code: "x" }, { code: "x", message: FALLBACK_MESSAGE }],
    [{ message: "Only a message" }, { code: "internal", message: "Only a message" }],
    [{ code: "", message: "" }, { code: "internal", message: FALLBACK_MESSAGE }],
    ["Command x not found", { code: "internal", message: FALLBACK_MESSAGE }],
    [new TypeError("Failed to fetch"), { code: "internal", message: FALLBACK_MESSAGE }],
    [null, { code: "internal", message: FALLBACK_MESSAGE }],
    [undefined, { code: "internal", message: FALLBACK_MESSAGE }],
  ];
  for (const [reason, want] of cases) assert.deepEqual(errorPair(reason), want);
});

test("a reply of the wrong shape counts as a failed call", () => {
  const good = {
    state: "admin",
    account: null,
    channels: ["stable"],
    signIn: null,
    notice: null,
    freeSiteUrl: "https://x/",
    beta: false,
    autoUpdate: true,
    onClose: null,
  };
  assert.deepEqual(expectReply(good, isSessionReply), good);
  for (const bad of [null, [], "admin", { ...good, state: 1 }, { ...good, channels: [1] }, { ...good, account: {} }, { ...good, beta: undefined }]) {
    assert.throws(() => expectReply(bad, isSessionReply), (e) => e === BAD_REPLY);
  }
});
