// CommandArgs: the argument object of one call, and its extraction by kind.
//
// The page sends one JSON object of named arguments. parse_command_args reads it with
// the strict JSON reader, bounded to kMaxArgumentBytes and kMaxArgumentDepth (a pasted
// profile can be several MiB, so the 2 MiB document bound does not apply here), and
// keeps the literal text of every top-level member beside its value, so that integers
// are read from their literal and not through a 64-bit float.
//
// The extractors take the command's name and the key. Keys match exactly and
// case-sensitively; members no extractor asks for are ignored. What each kind accepts:
//   text            a string                                   (absent or null: refused)
//   optional text   a string, or null / absent (none)          (any other type: refused)
//   boolean         true or false
//   u64             an integer literal (no fraction, no exponent) in 0 .. 2^64-1
//   i64             an integer literal in -2^63 .. 2^63-1 ("-0" reads as 0)
// A refused argument gives the frame's plain-text refusal:
//   invalid args `KEY` for command `NAME`: command NAME missing required key KEY
//   invalid args `KEY` for command `NAME`: invalid type: string "true", expected a boolean
// and a handler returns it before any work starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_outcome.h"
#include "json/json_value.h"

namespace brenmar {

inline constexpr std::size_t kMaxArgumentBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxArgumentDepth = 32;

class CommandArgs {
 public:
  // An empty argument object.
  CommandArgs() = default;

  // The member `key`, or none.
  const JsonValue* value(std::string_view key) const;
  // The literal text of the member `key` as sent; empty when absent.
  std::string_view literal(std::string_view key) const;

 private:
  friend std::expected<CommandArgs, Refusal> parse_command_args(std::string_view command, std::string json_text);

  struct Span {
    std::size_t offset;
    std::size_t size;
  };

  std::string text_;
  JsonObject members_;
  std::vector<Span> literals_;  // one per member, as offsets: a short text_ moves with the object
};

// Reads the argument object of a call of `command`. An empty text counts as {}. Refuses,
// with "invalid args for command `NAME`: ...", a text that is not JSON, is larger or
// deeper than the bounds, is not UTF-8 or is not an object.
std::expected<CommandArgs, Refusal> parse_command_args(std::string_view command, std::string json_text);

std::expected<std::string, Refusal> text_arg(const CommandArgs& args, std::string_view command, std::string_view key);
std::expected<std::optional<std::string>, Refusal> optional_text_arg(const CommandArgs& args, std::string_view command,
                                                                     std::string_view key);
std::expected<bool, Refusal> bool_arg(const CommandArgs& args, std::string_view command, std::string_view key);
std::expected<std::uint64_t, Refusal> u64_arg(const CommandArgs& args, std::string_view command, std::string_view key);
std::expected<std::int64_t, Refusal> i64_arg(const CommandArgs& args, std::string_view command, std::string_view key);

}  // namespace brenmar
