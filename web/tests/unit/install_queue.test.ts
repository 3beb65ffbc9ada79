import { test } from "node:test";
import assert from "node:assert/strict";
import type { Clock } from "../../src/clock";
import { InstallQueue, type QueueDeps } from "../../src/engine/install_queue";
import type { InstallView } from "../../src/replies";

// A clock whose timers never fire: the progress poll stays out of these tests.
const stillClock: Clock = { now: () => 0, elapsed: () => 0, setTimeout: () => 0, clearTimeout: () => {}, setInterval: () => 0, clearInterval: () => {} };

function view(state: string, statuses: string[]): InstallView {
  return {
    game: "retail",
    state,
    pack: { id: "pack-1", savedAt: null, addons: statuses.map((status, i) => ({ key: `addon${i + 1}`, name: `A${i + 1}`, selected: true, status })) },
    brenmar: "up_to_date",
    newSetup: false,
    recordKeptAside: false,
    setup: false,
  } as unknown as InstallView;
}

// The queue over commands that answer when the test says, with what they were sent.
function world() {
  const sent: Array<{ name: string; args: unknown }> = [];
  const answers: Array<(outcome: { ok: InstallView } | { error: { code: string; message: string } }) => void> = [];
  const state = { view: view("update_available", ["update_available"]), shownGame: "retail", stale: false, done: false };
  const deps: QueueDeps = {
    call: <T>(name: string, args: Record<string, unknown>) => {
      sent.push({ name, args });
      return new Promise<T>((resolve, reject) =>
        answers.push((outcome) => ("ok" in outcome ? resolve(outcome.ok as T) : reject(outcome.error))),
      );
    },
    clock: stillClock,
    state,
    takeReply: (v) => (state.view = v),
    quietRead: async () => {},
    forceRefresh: async () => {},
    render: () => {},
    finishInGame: () => {},
  };
  const settle = () => new Promise((r) => setImmediate(r));
  return { queue: new InstallQueue(deps), sent, answers, state, settle };
}

test("a key that runs or waits already is not queued again", async () => {
  const { queue, sent, answers, settle } = world();
  const item = (key: string, command = "install_one") => ({ key, command, args: key === "*" ? {} : { addon: key } });
  assert.equal(queue.enqueue(item("*", "install_all")), true);
  assert.equal(queue.enqueue(item("addon3")), true);
  // The running key and the waiting key are refused; another key waits behind them.
  assert.equal(queue.enqueue(item("*", "install_try_again")), false);
  assert.equal(queue.enqueue(item("addon3", "install_use_brenmar")), false);
  assert.equal(queue.enqueue(item("addon4")), true);
  assert.deepEqual(queue.queue.map((q) => q.key), ["addon3", "addon4"]);

  for (let i = 0; i < 3; i++) {
    await settle();
    answers[i]!({ ok: view("up_to_date", ["up_to_date"]) });
  }
  await settle();
  assert.deepEqual(
    sent.map((c) => [c.name, c.args]),
    [
      ["install_all", {}],
      ["install_one", { addon: "addon3" }],
      ["install_one", { addon: "addon4" }],
    ],
  );
  assert.equal(queue.busy, false);
  // Once it has run, the same key can be queued again.
  assert.equal(queue.enqueue(item("addon3")), true);
});

test("a batch says Done. only when nothing was refused and nothing failed", async () => {
  const cases = [
    { name: "clean", outcome: { ok: view("up_to_date", ["up_to_date", "up_to_date"]) }, done: true },
    { name: "refused", outcome: { error: { code: "disk_full", message: "The disk is full." } }, done: false },
    { name: "a failed download answered as a success", outcome: { ok: view("install_failed", ["up_to_date", "couldnt_download"]) }, done: false },
    { name: "a failed row in another state", outcome: { ok: view("update_available", ["couldnt_verify", "update_available"]) }, done: false },
  ];
  for (const c of cases) {
    const { queue, answers, state, settle } = world();
    queue.enqueue({ key: "*", command: "install_all", args: {} });
    await settle();
    answers[0]!(c.outcome);
    await settle();
    assert.equal(state.done, c.done, c.name);
  }
});
