// The scripts the shell adds to the page before any of its own code runs.
//
// The command handler is registered only in the script world "brenmar", which the
// page's own code cannot reach. Two scripts, injected at document start into the top
// frame of the page's own origin only, connect the page to it:
//   - kWorldBridgeScript runs in that world: it takes each call the page announces on
//     the document (its number, its kind and its JSON text, a space between each),
//     relays it to the handler as one text, unread (commands/answer_repeats.h,
//     read_relayed_call: reading it here and posting an object had the program write
//     it back into text, at every poll), and announces the envelope back as the call's
//     number, a space and the envelope's text (the handler answers the envelope's text,
//     so its members keep their order; that text, written by the program, is passed
//     on as it is, so that a long reply is parsed once, by the page, and not turned
//     into objects and back on the way). It keeps the last answer of each kind of call
//     (commands/answer_repeats.h): a call says whether one is held and which document
//     sends it (a random token made when the document starts), and the mark "=" in
//     place of an answer stands for the one held; the mark is passed on as it is,
//     since the page's world holds every answer held here. Refusals are not held, as
//     the program does not keep them;
//   - kPageBridgeScript runs in the page's world: it gives the page
//     window.webkit.messageHandlers.invoke.postMessage({name, args}), a promise of
//     the envelope, fixed so that later code cannot replace it; postMessage({batch})
//     sends several calls in one message and promises the array of their envelopes
//     (commands/invoke_batch.h). An answer whose text is the same as the last answer
//     to the same command (or to a batch) is the same value as then: the polls of an
//     idle page, and its install view, are not parsed again and again. So that no
//     receiver can change what a later answer gives, every value is frozen, deeply,
//     when it is parsed.
// A sub-frame gets neither script and no handler of its own. A frame of another origin
// cannot load (page_view.h), but a child of the page's own origin (srcdoc, about:blank)
// shares the page's origin: through its parent's window it reaches the page's
// postMessage and the document's events, and so the bridge, as the top document. Only
// the page's own code can run in such a child: the content policy lets no inline
// script run and loads no script from elsewhere. Only JSON texts cross between the
// worlds.
// kFreezeScript freezes the base object prototype in every frame.
#pragma once

#include <string_view>

namespace brenmar {

inline constexpr std::string_view kBridgeWorld = "brenmar";
inline constexpr std::string_view kInvokeHandlerName = "invoke";

inline constexpr std::string_view kWorldBridgeScript = R"js((function () {
  const handler = window.webkit.messageHandlers.invoke;
  const undelivered = JSON.stringify({reject: "The command could not be delivered"});
  const announce = (id, text) => document.dispatchEvent(new CustomEvent("brenmar-reply", {detail: `${id} ${text}`}));
  // This document's name for the program: what it keeps for the document is for it alone.
  const token = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
  const held = new Map();
  const MAX_HELD = 1 << 20;
  const holds = (text) => text.length <= MAX_HELD && !text.startsWith('{"reject":');
  document.addEventListener("brenmar-invoke", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const idEnd = detail.indexOf(" ");
    const kindEnd = idEnd < 0 ? -1 : detail.indexOf(" ", idEnd + 1);
    if (kindEnd < 0) return;
    const id = detail.slice(0, idEnd);
    if (!/^[0-9]{1,15}$/.test(id)) return;
    const kind = detail.slice(idEnd + 1, kindEnd);
    handler.postMessage(`${held.has(kind) ? 1 : 0} ${token} ${kind} ${detail.slice(kindEnd + 1)}`).then(
        (text) => {
          if (text === "=") {
            // The page took every text held here: the mark saves copying a long answer
            // across again.
            announce(id, held.has(kind) ? "=" : undelivered);
            return;
          }
          if (typeof text !== "string") {
            held.delete(kind);
            announce(id, undelivered);
            return;
          }
          if (holds(text)) held.set(kind, text);
          else held.delete(kind);
          announce(id, text);
        },
        () => {
          // An answer lost on the way: hold nothing of this kind, so the next comes whole.
          held.delete(kind);
          announce(id, undelivered);
        });
  });
})();)js";

inline constexpr std::string_view kPageBridgeScript = R"js((function () {
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const isFrozen = Object.isFrozen;
  const values = Object.values;
  // Freezes every object and array of a parsed answer.
  const freezeDeep = (value) => {
    const todo = [value];
    let left = 1;
    while (left > 0) {
      const next = todo[--left];
      if (typeof next !== "object" || next === null || isFrozen(next)) continue;
      freeze(next);
      for (const member of values(next)) todo[left++] = member;
    }
    return value;
  };
  const undelivered = freeze({reject: "The command could not be delivered"});
  let last = 0;
  const waiting = new Map();
  const answered = new Map();
  document.addEventListener("brenmar-reply", (event) => {
    if (typeof event.detail !== "string") return;
    const space = event.detail.indexOf(" ");
    const id = Number(event.detail.slice(0, space));
    const call = waiting.get(id);
    if (space < 0 || call === undefined) return;
    waiting.delete(id);
    const text = event.detail.slice(space + 1);
    const before = answered.get(call.kind);
    if (before !== undefined && (text === "=" || before.text === text)) {
      call.resolve(before.value);
      return;
    }
    if (text === "=") {
      call.resolve(undelivered);
      return;
    }
    let value;
    try {
      value = freezeDeep(parse(text));
    } catch (e) {
      // Nothing is held for a text that does not read: no mark stands for it.
      answered.delete(call.kind);
      call.resolve(undelivered);
      return;
    }
    if (text.startsWith('{"reject":')) answered.delete(call.kind);
    else answered.set(call.kind, {text, value});
    call.resolve(value);
  });
  const invoke = Object.freeze({
    postMessage(message) {
      return new Promise((resolve) => {
        const batch = message && message.batch !== undefined;
        // What an answer is kept for: the command, or a batch (the page sends one kind).
        // A kind is one word of the relay, of at most 64 bytes: printable ASCII. A name
        // that is none is refused by the program anyway, and such answers are never held.
        const name = String(message && message.name);
        const kind = batch ? "batch" : /^[!-~]{1,64}$/.test(name) ? name : "-";
        let text;
        try {
          text = batch
              ? JSON.stringify({batch: message.batch})
              : JSON.stringify({name: message && message.name, args: message && message.args});
        } catch (e) {
          resolve({reject: "invalid args: the arguments are not JSON"});
          return;
        }
        last += 1;
        waiting.set(last, {resolve, kind});
        document.dispatchEvent(new CustomEvent("brenmar-invoke", {detail: `${last} ${kind} ${text}`}));
      });
    },
  });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({messageHandlers: Object.freeze({invoke})}),
    writable: false,
    configurable: false,
  });
})();)js";

inline constexpr std::string_view kFreezeScript = "Object.freeze(Object.prototype)";

}  // namespace brenmar
