/*
 * Checks a page message with the JSON reader, then walks the same text again to cut out the raw
 * bytes of "args". The second walk checks nothing itself: it trusts the order of quotes, colons
 * and brackets, so it may run only after json_parse has accepted the text. Parse failures come
 * back as one fixed refusal text, which refusal_envelope can wrap for the page.
 */
#include "program/invoke_message.h"

#include <optional>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace brenmar {
namespace {

// Finds the end of the JSON value that starts at `at` in text the reader has already
// accepted, so only strings and nesting need care.
std::size_t value_end(std::string_view text, std::size_t at) {
  // Counts open brackets from `at`: for "[1,[2]],3" depth goes 1, 2, 1, 0 and the result is the
  // index of the comma after the outer bracket.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so the quote in \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A bare number or literal has no end mark of its own: in {"args":5} the scan starts at 5
      // and stops at the brace.
      if (depth == 0) return i;  // the end of the enclosing object
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return i;
    }
  }
  return text.size();
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

// The raw text of the top-level member `key` of an accepted JSON object.
std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
  std::size_t at = skip_space(text, 0) + 1;  // past "{"
  while (true) {
    at = skip_space(text, at);
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const std::size_t key_end = value_end(text, at);
    const auto name = json_parse(text.substr(at, key_end - at), kInvokeMessageLimit, 1);
    at = skip_space(text, key_end) + 1;  // past ":"
    at = skip_space(text, at);
    const std::size_t end = value_end(text, at);
    if (name && name->as_string() && *name->as_string() == key) return text.substr(at, end - at);
    at = skip_space(text, end);
    if (at >= text.size() || text[at] != ',') return std::nullopt;
    ++at;
  }
}

}  // namespace

std::expected<InvokeMessage, std::string> read_invoke_message(std::string_view text) {
  // The message object adds one level around the arguments, hence one more than the document
  // depth.
  const auto message = json_parse(text, kInvokeMessageLimit, kJsonDocumentDepth + 1);
  if (!message || !message->is_object()) return std::unexpected(std::string(kMalformedCallRefusal));
  const JsonValue* name = json_member(*message, "name");
  if (name == nullptr || !name->is_string()) return std::unexpected(std::string(kMalformedCallRefusal));
  InvokeMessage call{*name->as_string(), "{}"};
  if (json_member(*message, "args") != nullptr) {
    const auto args = member_text(text, "args");
    if (!args) return std::unexpected(std::string(kMalformedCallRefusal));
    call.args_json = std::string(*args);
  }
  return call;
}

std::string refusal_envelope(std::string_view text) {
  std::string out = "{\"reject\":";
  // Quotes and escapes the text, so a refusal holding quotes still gives valid JSON.
  json_append_string(out, text);
  out += '}';
  return out;
}

}  // namespace brenmar
