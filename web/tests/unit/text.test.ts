import { test } from "node:test";
import assert from "node:assert/strict";
import { clockTime, count, longMoment, nameList, relativeMoment, shortDate, shortMoment } from "../../src/text";

test("count with a noun", () => {
  const cases: Array<[number, string, string | undefined, string]> = [
    [0, "add-on", undefined, "0 add-ons"],
    [1, "add-on", undefined, "1 add-on"],
    [2, "add-on", undefined, "2 add-ons"],
    [1, "copy", "copies", "1 copy"],
    [3, "copy", "copies", "3 copies"],
  ];
  for (const [n, noun, plural, want] of cases) assert.equal(count(n, noun, plural), want);
});

test("names joined with commas and a last and", () => {
  const cases: Array<[string[], string]> = [
    [[], ""],
    [["A"], "A"],
    [["A", "B"], "A and B"],
    [["A", "B", "C"], "A, B and C"],
    [["A", "B", "C", "D"], "A, B, C and D"],
  ];
  for (const [names, want] of cases) assert.equal(nameList(names), want);
});

test("dates, times and moments", () => {
  const morning = new Date(2027, 2, 4, 9, 5).getTime();
  const evening = new Date(2027, 2, 4, 23, 59).getTime();
  const before = new Date(2027, 2, 3, 23, 59).getTime();
  const newYear = new Date(2027, 0, 1, 0, 0).getTime();
  assert.equal(shortDate(morning), "Mar 4");
  assert.equal(shortDate(newYear), "Jan 1");
  assert.equal(clockTime(morning), "09:05");
  assert.equal(clockTime(newYear), "00:00");
  assert.equal(shortMoment(morning, evening), "today 09:05");
  assert.equal(shortMoment(before, morning), "Mar 3, 23:59");
  assert.equal(longMoment(evening, morning), "today at 23:59");
  assert.equal(longMoment(before, morning), "Mar 3 at 23:59");
  // The same day of another year is not today.
  assert.equal(shortMoment(new Date(2026, 2, 4, 9, 5).getTime(), morning), "Mar 4, 09:05");
});

test("relative moments move on each minute, then become the long moment", () => {
  const at = new Date(2027, 2, 4, 9, 5).getTime();
  const cases: Array<[number, string]> = [
    [0, "just now"],
    [59_999, "just now"],
    [60_000, "1 minute ago"],
    [119_999, "1 minute ago"],
    [120_000, "2 minutes ago"],
    [59 * 60_000 + 59_999, "59 minutes ago"],
    [60 * 60_000, "today at 09:05"],
    [16 * 3_600_000, "Mar 4 at 09:05"],
  ];
  for (const [later, want] of cases) assert.equal(relativeMoment(at, at + later), want);
});
