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

  withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const timer = this.clock.setTimeout(() => reject(BAD_REPLY), ms);
      promise.then(
        (value) => {
          this.clock.clearTimeout(timer);
          resolve(value);
        },
        (reason: unknown) => {
          this.clock.clearTimeout(timer);
          reject(reason);
        },
      );
    });
  }
}
