// The page's two local-storage keys, all under "brenmar-ui.". Storage that cannot be
// read or written is treated as empty: a failure never reaches the screens.
export const STORAGE_PREFIX = "brenmar-ui.";

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export class PageStorage {
  constructor(private readonly store: () => KeyValueStore | null) {}

  read(key: string): string | null {
    try {
      return this.store()?.getItem(STORAGE_PREFIX + key) ?? null;
    } catch {
      return null;
    }
  }

  write(key: string, value: string): void {
    try {
      this.store()?.setItem(STORAGE_PREFIX + key, value);
    } catch {
      // Full or refused: the page works on without it.
    }
  }

  // A stored JSON value that passes `check`; null for anything else.
  readJson<T>(key: string, check: (value: unknown) => value is T): T | null {
    const text = this.read(key);
    if (text === null) return null;
    try {
      const value: unknown = JSON.parse(text);
      return check(value) ? value : null;
    } catch {
      return null;
    }
  }
}

// The window's local storage; even touching `localStorage` may throw when it is off.
export function browserStorage(): KeyValueStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export const listKey = (flavor: string) => `list.${flavor}`;
export const FINISH_IN_GAME_HIDDEN = "finish-in-game.hidden";
