// A scripted stand-in for the program's bridge, installed into the page before its
// script runs. Each command answers by its script: a reply, an error, a refusal, no
// answer at all, or an answer the test gives later. Every call is logged.
export type Envelope = { ok: unknown } | { error: { code: string; message: string } } | { reject: string };
export type Behaviour = Envelope | { hang: true } | { defer: true } | { raw: unknown };

export interface FakeBridge {
  script: Record<string, Behaviour[]>;
  calls: Array<{ name: string; args: Record<string, unknown> }>;
  pending: Record<string, Array<(envelope: unknown) => void>>;
  set(name: string, ...behaviours: Behaviour[]): void;
  resolve(name: string, envelope: Envelope, index?: number): boolean;
  count(name: string): number;
}

// Runs inside the page (serialized by Playwright): it must not use anything from here.
export function installFakeBridge(initial: Record<string, Behaviour[]>): void {
  const bridge: FakeBridge = {
    script: initial,
    calls: [],
    pending: {},
    set(name, ...behaviours) {
      this.script[name] = behaviours;
    },
    resolve(name, envelope, index = 0) {
      const waiting = this.pending[name];
      const next = waiting?.splice(index, 1)[0];
      if (!next) return false;
      next(envelope);
      return true;
    },
    count(name) {
      return this.calls.filter((c) => c.name === name).length;
    },
  };
  (window as unknown as { __bridge: FakeBridge }).__bridge = bridge;
  type Call = { name: string; args: Record<string, unknown> };
  const handler = {
    // Several calls in one message are each answered by their script, as one array.
    postMessage(message: Call | { batch: Call[] }): Promise<unknown> {
      if ("batch" in message) return Promise.all(message.batch.map((call) => handler.answer(call)));
      return handler.answer(message);
    },
    answer(message: Call): Promise<unknown> {
      bridge.calls.push({ name: message.name, args: message.args });
      const list = bridge.script[message.name];
      // The last behaviour of a list repeats.
      const behaviour = list && list.length > 1 ? list.shift() : list?.[0];
      if (!behaviour) return Promise.resolve({ reject: `Command ${message.name} not found` });
      if ("hang" in behaviour) return new Promise(() => {});
      if ("defer" in behaviour) {
        return new Promise((resolve) => {
          (bridge.pending[message.name] ??= []).push(resolve);
        });
      }
      if ("raw" in behaviour) return Promise.resolve(behaviour.raw);
      return Promise.resolve(JSON.parse(JSON.stringify(behaviour)));
    },
  };
  (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { invoke: handler } };
}
