// The notice stack's bookkeeping, free of the DOM so that its timing is tested alone.
//
// At every render the engine hands over the notices that should show now. A notice is
// known by its identity (its style classes and its text). Lasting notices (warn or bad,
// or holding a button or a spinner) stay while they are handed over; transient ones
// disappear 6,000 ms after they first appeared, and the time stops while the pointer
// rests on them. A notice of the current tab that is no longer handed over goes at
// once; a transient one of another tab runs out its time, and one that ran out is
// spent: handed over again when its tab comes back, it stays gone rather than showing
// as new, until its own tab no longer hands it over. A closed notice stays closed
// while it is handed over for the same tab, and is forgotten once it is gone.
import type { Tone } from "../icons";

export const NOTICE_LIFE_MS = 6000;

// A warning or an error stays until closed or gone, and so does a notice that holds a
// button or a spinner; any other notice is transient.
export function lasts(tone: Tone, holdsButton: boolean, holdsSpinner: boolean): boolean {
  return tone === "warn" || tone === "bad" || holdsButton || holdsSpinner;
}

export interface NoticeInput {
  id: string; // identity: style classes and text
  tone: Tone;
  lasting: boolean;
  banner: boolean; // the self-update banner, always first
}

export interface ShownNotice<T extends NoticeInput> {
  input: T;
  // Time left for a transient notice, null for a lasting one.
  left: number | null;
  paused: boolean;
}

interface Entry<T extends NoticeInput> {
  input: T;
  tab: string;
  order: number;
  left: number; // time left when `since` was taken
  since: number | null; // running since; null while paused
}

export class NoticeBook<T extends NoticeInput> {
  private readonly entries = new Map<string, Entry<T>>();
  private readonly closed = new Map<string, string>(); // id -> tab it was closed on
  private order = 0;

  // The notices to show, in order, after taking in those handed over for `tab`.
  update(inputs: readonly T[], tab: string, now: number): ShownNotice<T>[] {
    const given = new Map(inputs.map((n) => [n.id, n]));
    for (const [id, entry] of this.entries) {
      const current = given.get(id);
      if (current) {
        entry.input = current;
        entry.tab = tab;
        continue;
      }
      // Gone: at once on the current tab, or a lasting one; else it runs out its time
      // and, spent, is kept until its own tab lets it go.
      if (entry.tab === tab || entry.input.lasting) this.entries.delete(id);
    }
    for (const [id, input] of given) {
      if (this.entries.has(id)) continue;
      this.entries.set(id, { input, tab, order: this.order++, left: NOTICE_LIFE_MS, since: now });
    }
    // Dismissals last while the same notice stays on the same tab.
    for (const [id, closedTab] of this.closed) {
      if (!given.has(id) || closedTab !== tab) this.closed.delete(id);
    }
    return this.shown(now);
  }

  // What shows now, without new input (for the timers between renders).
  shown(now: number): ShownNotice<T>[] {
    const out: Array<ShownNotice<T> & { order: number }> = [];
    for (const [id, entry] of this.entries) {
      if (this.closed.has(id)) continue;
      const left = entry.input.lasting ? null : this.leftOf(entry, now);
      if (left !== null && left <= 0) continue;
      out.push({ input: entry.input, left, paused: entry.since === null, order: entry.input.banner ? -1 : entry.order });
    }
    out.sort((a, b) => a.order - b.order);
    return out.map(({ input, left, paused }) => ({ input, left, paused }));
  }

  // The earliest time at which a shown transient notice runs out; null when none runs.
  // One that ran out already is not shown even while it is handed over, so it needs no
  // timer: a timer for it would fire at once, again and again.
  nextExpiry(now: number): number | null {
    let next: number | null = null;
    for (const [id, entry] of this.entries) {
      if (entry.input.lasting || entry.since === null || this.closed.has(id)) continue;
      const left = this.leftOf(entry, now);
      if (left <= 0) continue;
      if (next === null || now + left < next) next = now + left;
    }
    return next;
  }

  hover(id: string, now: number): void {
    const entry = this.entries.get(id);
    if (!entry || entry.since === null) return;
    entry.left = this.leftOf(entry, now);
    entry.since = null;
  }

  leave(id: string, now: number): void {
    const entry = this.entries.get(id);
    if (!entry || entry.since !== null) return;
    entry.since = now;
  }

  close(id: string): void {
    const entry = this.entries.get(id);
    if (entry) this.closed.set(id, entry.tab);
  }

  // Forgets a notice and its dismissal: handed over again, it is new.
  forget(id: string): void {
    this.entries.delete(id);
    this.closed.delete(id);
  }

  private leftOf(entry: Entry<T>, now: number): number {
    return entry.since === null ? entry.left : entry.left - (now - entry.since);
  }
}
