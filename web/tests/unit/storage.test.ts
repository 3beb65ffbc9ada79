import { test } from "node:test";
import assert from "node:assert/strict";
import { PageStorage, type KeyValueStore } from "../../src/storage";

class MapStore implements KeyValueStore {
  readonly map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
}

const refusing: KeyValueStore = {
  getItem: () => {
    throw new Error("SecurityError");
  },
  setItem: () => {
    throw new Error("QuotaExceededError");
  },
};

const isNumberList = (v: unknown): v is number[] => Array.isArray(v) && v.every((x) => typeof x === "number");

test("keys live under brenmar-ui. and read back", () => {
  const store = new MapStore();
  const storage = new PageStorage(() => store);
  storage.write("list.retail", "[1]");
  assert.deepEqual([...store.map.keys()], ["brenmar-ui.list.retail"]);
  assert.equal(storage.read("list.retail"), "[1]");
  assert.deepEqual(storage.readJson("list.retail", isNumberList), [1]);
});

test("storage that fails, is missing or holds garbage reads as empty", () => {
  const garbage = new MapStore();
  garbage.setItem("brenmar-ui.a", "{not json");
  garbage.setItem("brenmar-ui.b", '"text"');
  const cases: Array<[string, () => KeyValueStore | null, string]> = [
    ["refusing", () => refusing, "a"],
    ["missing", () => null, "a"],
    ["throws when touched", () => {
      throw new Error("off");
    }, "a"],
    ["not JSON", () => garbage, "a"],
    ["wrong shape", () => garbage, "b"],
  ];
  for (const [name, store, key] of cases) {
    const storage = new PageStorage(store);
    assert.doesNotThrow(() => storage.write("other", "[1]"), name);
    assert.equal(storage.readJson(key, isNumberList), null, name);
  }
});
