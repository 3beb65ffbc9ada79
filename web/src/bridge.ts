// Calling a command of the program.
//
// The page sends {name, args}; the program answers one envelope:
//   {"ok": reply} | {"error": {"code", "message"}} | {"reject": "plain text"}.
// In the window the polls of one tick share a message (see batchingInvoke).
// In the window the message goes to the reply-capable WebKit handler "invoke"; where
// there is none (the test host in a browser) it is POSTed to /invoke. `invoke`
// resolves with the reply and rejects with the error object or the refusal text;
// `errorPair` turns any rejection into the {code, message} pair the screens show.

export interface CommandError {
  code: string;
  message: string;
}

export type Args = Record<string, unknown>;
export type Invoke = (name: string, args?: Args) => Promise<unknown>;

export const FALLBACK_MESSAGE = "Something went wrong. Try again.";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Freezes every object and array of a value. In the window an answer equal to the one
// before is the very value given then, frozen when it was parsed; the page's other road
// (the test host) freezes each reply here likewise, so no screen can change a reply on
// either.
function freezeDeep(value: unknown): void {
  const todo: unknown[] = [value];
  while (todo.length > 0) {
    const next = todo.pop();
    if (typeof next !== "object" || next === null || Object.isFrozen(next)) continue;
    Object.freeze(next);
    for (const member of Object.values(next)) todo.push(member);
  }
}

// Whether two answers are the same: the very value (in the window a repeated answer is
// the value given before, so the polls of an idle page compare at once) or else equal
// member by member, in order, as their texts would be. No text is made of either.
export function sameAnswer(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, i) => sameAnswer(item, b[i]));
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  const others = Object.keys(right);
  return keys.length === others.length && keys.every((key, i) => key === others[i] && sameAnswer(left[key], right[key]));
}

// The reply inside an envelope, frozen; throws what `invoke` rejects with.
export function openEnvelope(envelope: unknown): unknown {
  let value = envelope;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      throw { code: "internal", message: FALLBACK_MESSAGE } satisfies CommandError;
    }
  }
  freezeDeep(value);
  if (isRecord(value)) {
    const keys = Object.keys(value);
    if (keys.length === 1) {
      if (keys[0] === "ok") return value["ok"];
      const error = value["error"];
      if (isRecord(error) && typeof error["code"] === "string" && typeof error["message"] === "string") {
        throw { code: error["code"], message: error["message"] } satisfies CommandError;
      }
      if (typeof value["reject"] === "string") throw value["reject"];
    }
  }
  throw { code: "internal", message: FALLBACK_MESSAGE } satisfies CommandError;
}

// Any rejection as {code, message}: the rejection's own members when they are texts,
// else "internal" and the general message. A script error (a failed fetch, say) has
// no message meant for the user.
export function errorPair(reason: unknown): CommandError {
  if (reason instanceof Error) return { code: "internal", message: FALLBACK_MESSAGE };
  const code = isRecord(reason) && typeof reason["code"] === "string" && reason["code"] !== "" ? reason["code"] : "internal";
  const message =
    isRecord(reason) && typeof reason["message"] === "string" && reason["message"] !== ""
      ? reason["message"]
      : FALLBACK_MESSAGE;
  return { code, message };
}

export interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

function webkitHandler(): WebkitHandler | undefined {
  const w = globalThis as unknown as { webkit?: { messageHandlers?: { invoke?: WebkitHandler } } };
  return w.webkit?.messageHandlers?.invoke;
}

// The calls the page makes every second. Those made in one tick travel in one message,
// {batch: [{name, args}, ...]}, and come back as one array of envelopes, each call
// still answered on its own. The program answers these at once; a call that may take
// long goes alone, so that it never holds back the answers of the others.
const BATCHED = new Set(["window_asks", "app_update_state", "session_state", "game_list"]);
// The program's bound on one batch.
const MAX_BATCH = 16;

interface Waiting {
  name: string;
  args: Args;
  resolve: (reply: unknown) => void;
  reject: (reason: unknown) => void;
}

// Each call's own outcome from its envelope.
function settle(call: Waiting, envelope: unknown): void {
  try {
    call.resolve(openEnvelope(envelope));
  } catch (reason) {
    call.reject(reason);
  }
}

function send(handler: WebkitHandler, calls: Waiting[]): void {
  if (calls.length === 1) {
    const [call] = calls as [Waiting];
    handler.postMessage({ name: call.name, args: call.args }).then(
      (envelope) => settle(call, envelope),
      (reason: unknown) => call.reject(reason),
    );
    return;
  }
  handler.postMessage({ batch: calls.map((c) => ({ name: c.name, args: c.args })) }).then(
    (envelopes) => {
      // A refusal of the whole message (or an answer that is no array of as many
      // envelopes) is every call's answer.
      const each = Array.isArray(envelopes) && envelopes.length === calls.length;
      calls.forEach((call, i) => settle(call, each ? (envelopes as unknown[])[i] : envelopes));
    },
    (reason: unknown) => calls.forEach((call) => call.reject(reason)),
  );
}

// Groups the batched calls of one tick; others leave at once.
export function batchingInvoke(handler: WebkitHandler): Invoke {
  let queued: Waiting[] = [];
  const flush = () => {
    const calls = queued;
    queued = [];
    if (calls.length > 0) send(handler, calls);
  };
  return (name, args = {}) =>
    new Promise((resolve, reject) => {
      const call = { name, args, resolve, reject };
      if (!BATCHED.has(name)) {
        send(handler, [call]);
        return;
      }
      queued.push(call);
      if (queued.length === 1) queueMicrotask(flush);
      else if (queued.length === MAX_BATCH) flush();
    });
}

let windowInvoke: Invoke | null = null;

export const invoke: Invoke = async (name, args = {}) => {
  const handler = webkitHandler();
  if (handler) {
    windowInvoke ??= batchingInvoke(handler);
    return windowInvoke(name, args);
  }
  const answer = await fetch("/invoke", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ name, args }),
  });
  return openEnvelope(await answer.text());
};
