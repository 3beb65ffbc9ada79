import { test } from "node:test";
import assert from "node:assert/strict";
import { placeMenu } from "../../src/blocks/menu";
import { progressPercent } from "../../src/blocks/status";

const view = { width: 1000, height: 700 };
const size = { width: 200, height: 120 };

test("a menu under its button: 4 px below, right edges aligned, kept 8 px inside", () => {
  const cases: Array<[string, { x: number; y: number; bottom: number; right: number }, { left: number; top: number }]> = [
    ["middle", { x: 500, y: 100, bottom: 128, right: 528 }, { left: 328, top: 132 }],
    ["near the left edge", { x: 0, y: 100, bottom: 128, right: 100 }, { left: 8, top: 132 }],
    ["near the bottom opens upwards", { x: 500, y: 600, bottom: 628, right: 528 }, { left: 328, top: 476 }],
  ];
  for (const [name, anchor, want] of cases) assert.deepEqual(placeMenu(anchor, null, size, view), want, name);
});

test("a menu at the pointer stays inside the window", () => {
  const cases: Array<[string, { x: number; y: number }, { left: number; top: number }]> = [
    ["middle", { x: 300, y: 200 }, { left: 300, top: 200 }],
    ["right edge", { x: 950, y: 200 }, { left: 792, top: 200 }],
    ["bottom opens upwards", { x: 300, y: 650 }, { left: 300, top: 530 }],
    ["a menu taller than the room above", { x: 300, y: 60 }, { left: 300, top: 60 }],
  ];
  for (const [name, pointer, want] of cases) assert.deepEqual(placeMenu(null, pointer, size, view), want, name);
  const tall = { width: 200, height: 690 };
  assert.deepEqual(placeMenu(null, { x: 10, y: 650 }, tall, view), { left: 10, top: 8 }, "taller than the window");
});

test("progress fills round(100 × done / total), 0 without a total", () => {
  const cases: Array<[number, number, number]> = [
    [0, 0, 0],
    [5, 0, 0],
    [0, 3, 0],
    [1, 3, 33],
    [2, 3, 67],
    [3, 3, 100],
    [1, 200, 1],
  ];
  for (const [done, total, want] of cases) assert.equal(progressPercent(done, total), want, `${done}/${total}`);
});
