// Calling the program's commands: a reply that must pass its guard, a reply left
// unread, and the polls that count as failed when no answer comes in time.
import { type Args, type Invoke } from "../bridge";
import type { Clock } from "../clock";
import type { Guard } from "../guards";
import { BAD_REPLY, expectReply } from "../replies";
import type { Commands as CommandCalls } from "./page";

// A poll or the start that gets no answer in this time counts as failed.
export const ANSWER_TIMEOUT_MS = 10_000;

export class Commands implements CommandCalls {
  // The replies each guard passed. A reply is frozen, deeply, when the bridge parses it,
  // and an answer that did not change is handed again as the very value given before:
  // the polls of an idle page (and its install view's rows) are not checked again.
  private readonly passed = new WeakMap<Guard<unknown>, WeakSet<object>>();
  // The calls waiting for an answer with their deadlines, and the one timer set for the
  // earliest (see withTimeout).
  private readonly waiting = new Set<{ deadline: number; fail: () => void }>();
  private timer: { id: number; at: number } | null = null;

  constructor(
    private readonly invoke: Invoke,
    private readonly clock: Clock,
  ) {}

  async call<T>(name: string, args: Args, guard: Guard<T>): Promise<T> {
    const reply = await this.invoke(name, args);
    const kept = typeof reply === "object" && reply !== null && Object.isFrozen(reply);
    if (kept && this.passed.get(guard)?.has(reply)) return reply as T;
    const value = expectReply(reply, guard);
    if (kept) {
      let passed = this.passed.get(guard);
      if (passed === undefined) this.passed.set(guard, (passed = new WeakSet()));
      passed.add(reply);
    }
    return value;
  }

  async run(name: string, args: Args = {}): Promise<unknown> {
    return this.invoke(name, args);
  }

  // A call of a command without arguments that fails when it does not answer in time.
  poll<T>(name: string, guard: (v: unknown) => v is T): Promise<T> {
    return this.withTimeout(this.call(name, {}, guard), ANSWER_TIMEOUT_MS);
  }

  // One timer stands for every waiting call: it is set for the earliest deadline and,
  // when it fires, fails the calls that are due and is set again for the next. The
  // polls of an idle page answer long before their deadline, so a second's four polls
  // leave the timer as it is rather than setting and clearing one each: a timer made
  // and dropped every second keeps the web process's allocator giving pages back and
  // taking them again.
  withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const waiting = { deadline: this.clock.elapsed() + ms, fail: () => reject(BAD_REPLY) };
      this.waiting.add(waiting);
      this.arm(waiting.deadline);
      promise.then(
        (value) => {
          this.waiting.delete(waiting);
          resolve(value);
        },
        (reason: unknown) => {
          this.waiting.delete(waiting);
          reject(reason);
        },
      );
    });
  }

  private arm(deadline: number): void {
    if (this.timer !== null && this.timer.at <= deadline) return;
    if (this.timer !== null) this.clock.clearTimeout(this.timer.id);
    const id = this.clock.setTimeout(() => this.expire(), Math.max(0, deadline - this.clock.elapsed()));
    this.timer = { id, at: deadline };
  }

  private expire(): void {
    this.timer = null;
    const now = this.clock.elapsed();
    let next = Number.POSITIVE_INFINITY;
    for (const waiting of this.waiting) {
      if (waiting.deadline <= now) {
        this.waiting.delete(waiting);
        waiting.fail();
      } else {
        next = Math.min(next, waiting.deadline);
      }
    }
    if (next !== Number.POSITIVE_INFINITY) this.arm(next);
  }
}
