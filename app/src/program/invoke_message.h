// A command call as the page sends it, {"name": text, "args": object}, read from its
// JSON text; and the two refusals of the way in, which the command frame never sees.
//
// The arguments are kept as the exact text the page sent (numbers included), so the
// command frame reads them as they were written. A message is at most
// kInvokeMessageLimit bytes and otherwise bounded by the JSON reader.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace brenmar {

inline constexpr std::size_t kInvokeMessageLimit = 16 * 1024 * 1024;

struct InvokeMessage {
  std::string name;
  std::string args_json;  // "{}" when the message has no "args"
};

// The refusal of a message that is not a call: not JSON, not an object, without a
// text "name", or larger than the limit.
inline constexpr std::string_view kMalformedCallRefusal = "invalid message: expected {name, args}";
// The refusal of a call from a frame or an origin that may not call commands.
inline constexpr std::string_view kForeignCallRefusal = "Commands are answered only for the app's own page";

// The call, or the plain refusal text.
std::expected<InvokeMessage, std::string> read_invoke_message(std::string_view text);

// The envelope of a plain refusal: {"reject": text}.
std::string refusal_envelope(std::string_view text);

}  // namespace brenmar
