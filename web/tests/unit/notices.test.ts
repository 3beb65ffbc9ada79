import { test } from "node:test";
import assert from "node:assert/strict";
import { lasts, NOTICE_LIFE_MS, NoticeBook, type NoticeInput } from "../../src/engine/notices";
import type { Tone } from "../../src/icons";

const info = (id: string): NoticeInput => ({ id, tone: "info", lasting: false, banner: false });
const warn = (id: string): NoticeInput => ({ id, tone: "warn", lasting: true, banner: false });
const ids = (book: NoticeBook<NoticeInput>, now: number) => book.shown(now).map((s) => s.input.id);

test("a transient notice runs out 6,000 ms after it first appeared, a lasting one stays", () => {
  const book = new NoticeBook<NoticeInput>();
  book.update([info("a"), warn("w")], "install", 0);
  book.update([info("a"), warn("w")], "install", 3000);
  assert.deepEqual(ids(book, NOTICE_LIFE_MS - 1), ["a", "w"]);
  assert.deepEqual(ids(book, NOTICE_LIFE_MS), ["w"]);
  assert.deepEqual(ids(book, 60_000), ["w"]);
  // Still handed over after running out: it does not come back, and no timer waits for it.
  assert.deepEqual(book.update([info("a"), warn("w")], "install", 7000).map((s) => s.input.id), ["w"]);
  assert.equal(book.nextExpiry(7000), null);
});

test("the next expiry is the earliest of the transient notices still shown", () => {
  const book = new NoticeBook<NoticeInput>();
  book.update([info("a")], "install", 0);
  book.update([info("a"), info("b")], "install", 2000);
  assert.equal(book.nextExpiry(1000), NOTICE_LIFE_MS);
  assert.equal(book.nextExpiry(NOTICE_LIFE_MS), 2000 + NOTICE_LIFE_MS, "a ran out: only b is waited for");
  assert.equal(book.nextExpiry(2000 + NOTICE_LIFE_MS), null);
});

test("hovering stops the time; leaving goes on with the time that was left", () => {
  const cases = [
    { hoverAt: 2000, hoverFor: 10_000, goneAt: 16_000 },
    { hoverAt: 5999, hoverFor: 500, goneAt: 6500 },
    { hoverAt: 0, hoverFor: 1, goneAt: 6001 },
  ];
  for (const c of cases) {
    const book = new NoticeBook<NoticeInput>();
    book.update([info("a")], "install", 0);
    book.hover("a", c.hoverAt);
    const paused = book.shown(c.hoverAt + c.hoverFor - 1);
    assert.equal(paused[0]?.paused, true, JSON.stringify(c));
    assert.equal(paused[0]?.left, NOTICE_LIFE_MS - c.hoverAt);
    assert.equal(book.nextExpiry(c.hoverAt + 1), null, "no timer while hovered");
    book.leave("a", c.hoverAt + c.hoverFor);
    assert.deepEqual(ids(book, c.goneAt - 1), ["a"], JSON.stringify(c));
    assert.deepEqual(ids(book, c.goneAt), [], JSON.stringify(c));
    assert.equal(book.nextExpiry(c.hoverAt + c.hoverFor), c.goneAt);
  }
});

test("a second hover or a leave without a hover changes nothing", () => {
  const book = new NoticeBook<NoticeInput>();
  book.update([info("a")], "install", 0);
  book.leave("a", 1000);
  book.hover("a", 2000);
  book.hover("a", 4000);
  book.leave("a", 5000);
  assert.deepEqual(ids(book, 8999), ["a"]);
  assert.deepEqual(ids(book, 9000), []);
});

test("notices of the current tab that are gone go at once; another tab's run out their time", () => {
  const book = new NoticeBook<NoticeInput>();
  book.update([info("a"), warn("w")], "install", 0);
  assert.deepEqual(book.update([], "install", 10).map((s) => s.input.id), []);

  book.update([info("b"), warn("v")], "install", 100);
  // Switched to Settings: the transient one stays for its time, the lasting one goes.
  assert.deepEqual(book.update([], "settings", 200).map((s) => s.input.id), ["b"]);
  assert.deepEqual(book.update([], "settings", 6099).map((s) => s.input.id), ["b"]);
  assert.deepEqual(book.update([], "settings", 6100).map((s) => s.input.id), []);
});

test("a closed notice stays closed while it stays on that tab, and comes back once it was gone", () => {
  const book = new NoticeBook<NoticeInput>();
  book.update([warn("w")], "install", 0);
  book.close("w");
  assert.deepEqual(book.update([warn("w")], "install", 1).map((s) => s.input.id), []);
  assert.deepEqual(book.update([warn("w")], "install", 2).map((s) => s.input.id), []);
  book.update([], "install", 3);
  assert.deepEqual(book.update([warn("w")], "install", 4).map((s) => s.input.id), ["w"]);
  // Closed on one tab, handed over on another: shown there.
  book.close("w");
  assert.deepEqual(book.update([warn("w")], "settings", 5).map((s) => s.input.id), ["w"]);
});

test("order: the banner first, then by first appearance; forget makes a notice new", () => {
  const book = new NoticeBook<NoticeInput>();
  book.update([info("a")], "install", 0);
  book.update([info("a"), warn("b")], "install", 10);
  const banner = { id: "u", tone: "act" as const, lasting: true, banner: true };
  assert.deepEqual(book.update([warn("b"), info("a"), banner], "install", 20).map((s) => s.input.id), ["u", "a", "b"]);
  book.close("a");
  book.forget("a");
  const again = book.update([warn("b"), info("a"), banner], "install", 5000);
  assert.deepEqual(again.map((s) => s.input.id), ["u", "b", "a"]);
  assert.equal(again[2]?.left, NOTICE_LIFE_MS);
});

test("warnings and errors last, and so does a notice with a button or a spinner; the rest is transient", () => {
  const cases: Array<[Tone, boolean, boolean, boolean]> = [
    ["bad", false, false, true],
    ["warn", false, false, true],
    ["info", false, false, false],
    ["ok", false, false, false],
    ["act", false, false, false],
    ["off", false, false, false],
    ["ok", true, false, true],
    ["info", false, true, true],
  ];
  for (const [tone, button, spinner, want] of cases) assert.equal(lasts(tone, button, spinner), want, JSON.stringify([tone, button, spinner]));
});
