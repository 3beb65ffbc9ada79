// Calling a command of the program.
//
// The page sends {name, args}; the program answers one envelope:
//   {"ok": reply} | {"error": {"code", "message"}} | {"reject": "plain text"}.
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

// The reply inside an envelope; throws what `invoke` rejects with.
export function openEnvelope(envelope: unknown): unknown {
  let value = envelope;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      throw { code: "internal", message: FALLBACK_MESSAGE } satisfies CommandError;
    }
  }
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

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

function webkitHandler(): WebkitHandler | undefined {
  const w = globalThis as unknown as { webkit?: { messageHandlers?: { invoke?: WebkitHandler } } };
  return w.webkit?.messageHandlers?.invoke;
}

export const invoke: Invoke = async (name, args = {}) => {
  const handler = webkitHandler();
  if (handler) return openEnvelope(await handler.postMessage({ name, args }));
  const answer = await fetch("/invoke", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ name, args }),
  });
  return openEnvelope(await answer.text());
};
