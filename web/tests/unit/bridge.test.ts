import { test } from "node:test";
import assert from "node:assert/strict";
import { batchingInvoke, errorPair, FALLBACK_MESSAGE, openEnvelope, sameAnswer } from "../../src/bridge";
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

test("a reply cannot be changed by the screen that reads it", () => {
  // (the envelope as it arrives: the test host's text, or the window's value)
  const cases: unknown[] = ['{"ok":{"rows":[{"key":"a","tags":["x"]}],"pack":{"id":"p"}}}', { ok: { rows: [{ key: "a", tags: ["x"] }], pack: { id: "p" } } }];
  for (const envelope of cases) {
    const reply = openEnvelope(envelope) as { rows: Array<{ key: string; tags: string[] }>; pack: { id: string } };
    const changes: Array<() => void> = [
      () => void (reply.pack.id = "q"),
      () => void reply.rows.push({ key: "b", tags: [] }),
      () => void reply.rows[0]!.tags.sort().push("y"),
      () => void delete (reply.rows[0] as Partial<{ key: string }>).key,
    ];
    for (const change of changes) assert.throws(change, TypeError, String(change));
    assert.deepEqual(reply, { rows: [{ key: "a", tags: ["x"] }], pack: { id: "p" } });
  }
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

// A handler that logs each message and answers it when the test says.
function recordingHandler() {
  const messages: unknown[] = [];
  const answers: Array<(envelope: unknown) => void> = [];
  return {
    messages,
    answer(i: number, envelope: unknown) {
      answers[i]!(envelope);
    },
    postMessage(message: unknown): Promise<unknown> {
      messages.push(message);
      return new Promise((resolve) => answers.push(resolve));
    },
  };
}

async function settled(promises: Array<Promise<unknown>>): Promise<unknown[]> {
  const out = await Promise.allSettled(promises);
  return out.map((o) => (o.status === "fulfilled" ? { ok: o.value } : { thrown: o.reason }));
}

test("the polls of one tick share a message and each gets its own answer", async () => {
  const handler = recordingHandler();
  const invoke = batchingInvoke(handler);
  const polls = [
    invoke("window_asks"),
    invoke("app_update_state"),
    invoke("install_state", { rescan: true }),
    invoke("session_state"),
    invoke("game_list"),
  ];
  await Promise.resolve();
  assert.deepEqual(handler.messages, [
    { name: "install_state", args: { rescan: true } },
    {
      batch: [
        { name: "window_asks", args: {} },
        { name: "app_update_state", args: {} },
        { name: "session_state", args: {} },
        { name: "game_list", args: {} },
      ],
    },
  ]);
  handler.answer(1, [{ ok: "close" }, { error: { code: "x", message: "y" } }, { reject: "no" }, '{"ok":[1]}']);
  handler.answer(0, { ok: { game: "retail" } });
  assert.deepEqual(await settled(polls), [
    { ok: "close" },
    { thrown: { code: "x", message: "y" } },
    { ok: { game: "retail" } },
    { thrown: "no" },
    { ok: [1] },
  ]);

  // The next tick's calls leave in a message of their own; a lone poll goes as itself.
  const next = invoke("session_state");
  await Promise.resolve();
  assert.deepEqual(handler.messages[2], { name: "session_state", args: {} });
  handler.answer(2, { ok: null });
  assert.equal(await next, null);
});

test("a refused or broken batch answer is every call's answer", async () => {
  const internal = { code: "internal", message: FALLBACK_MESSAGE };
  const cases: Array<[unknown, unknown]> = [
    [{ reject: "invalid invoke message: the batch holds too many calls" }, { thrown: "invalid invoke message: the batch holds too many calls" }],
    [[{ ok: 1 }], { thrown: internal }],
    ["not json", { thrown: internal }],
  ];
  for (const [answer, want] of cases) {
    const handler = recordingHandler();
    const invoke = batchingInvoke(handler);
    const polls = [invoke("window_asks"), invoke("game_list")];
    await Promise.resolve();
    handler.answer(0, answer);
    assert.deepEqual(await settled(polls), [want, want], JSON.stringify(answer));
  }
});

test("a batch never holds more calls than the program takes", async () => {
  const handler = recordingHandler();
  const invoke = batchingInvoke(handler);
  for (let i = 0; i < 20; i++) void invoke("game_list");
  await Promise.resolve();
  const sizes = handler.messages.map((m) => (m as { batch: unknown[] }).batch.length);
  assert.deepEqual(sizes, [16, 4]);
});

test("answers are the same when their texts would be, compared without making them", () => {
  const held = openEnvelope('{"ok":{"state":"signed_in","games":[{"id":"retail","found":true}],"note":null}}');
  const cases: Array<[unknown, unknown, boolean]> = [
    [held, held, true],
    [held, openEnvelope('{"ok":{"state":"signed_in","games":[{"id":"retail","found":true}],"note":null}}'), true],
    [held, { state: "signed_in", games: [{ id: "retail", found: false }], note: null }, false],
    [held, { games: [{ id: "retail", found: true }], state: "signed_in", note: null }, false],
    [held, { state: "signed_in", games: [{ id: "retail", found: true }] }, false],
    [held, { state: "signed_in", games: { 0: { id: "retail", found: true } }, note: null }, false],
    [[1, 2], [1, 2, 3], false],
    [[], {}, false],
    [null, {}, false],
    [null, null, true],
    ["1", 1, false],
    [0, 0, true],
  ];
  for (const [a, b, want] of cases) {
    assert.equal(sameAnswer(a, b), want, `${JSON.stringify(a)} / ${JSON.stringify(b)}`);
    assert.equal(sameAnswer(b, a), want, "either way round");
  }
});
