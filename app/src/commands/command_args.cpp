#include "commands/command_args.h"

#include <charconv>
#include <type_traits>

#include "commands/json_literals.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "text/utf8.h"

namespace brenmar {
namespace {

// How much of a refused value the refusal shows.
constexpr std::size_t kShownValueBytes = 64;

std::string shown(std::string_view text) {
  if (text.size() <= kShownValueBytes) return std::string(text);
  std::size_t n = kShownValueBytes;
  while (n > 0 && !is_valid_utf8(text.substr(0, n))) --n;
  return std::string(text.substr(0, n)) + "...";
}

bool is_integer_literal(std::string_view literal) {
  return !literal.empty() && literal.find_first_of(".eE") == std::string_view::npos;
}

// What a refused value is, in the words of the refusal.
std::string describe(const JsonValue& value, std::string_view literal) {
  switch (value.kind()) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Bool:
      return *value.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonKind::Number:
      return (is_integer_literal(literal) ? "integer `" : "floating point `") + shown(literal) + "`";
    case JsonKind::String: {
      std::string out = "string ";
      json_append_string(out, shown(*value.as_string()));
      return out;
    }
    case JsonKind::Array:
      return "array";
    case JsonKind::Object:
      return "object";
  }
  return "value";
}

Refusal refusal(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return Refusal{std::move(text)};
}

Refusal missing(std::string_view command, std::string_view key) {
  std::string reason = "command ";
  reason += command;
  reason += " missing required key ";
  reason += key;
  return refusal(command, key, reason);
}

Refusal mismatch(std::string_view command, std::string_view key, std::string_view what, const JsonValue& value,
                 std::string_view literal, std::string_view expected) {
  std::string reason(what);
  reason += ": ";
  reason += describe(value, literal);
  reason += ", expected ";
  reason += expected;
  return refusal(command, key, reason);
}

Refusal whole_refusal(std::string_view command, std::string_view reason) {
  std::string text = "invalid args for command `";
  text += command;
  text += "`: ";
  text += reason;
  return Refusal{std::move(text)};
}

template <typename Int>
std::expected<Int, Refusal> integer_arg(const CommandArgs& args, std::string_view command, std::string_view key,
                                        std::string_view expected) {
  const JsonValue* value = args.value(key);
  if (!value) return std::unexpected(missing(command, key));
  std::string_view literal = args.literal(key);
  if (!value->is_number() || !is_integer_literal(literal)) {
    return std::unexpected(mismatch(command, key, "invalid type", *value, literal, expected));
  }
  std::string_view digits = literal;
  if constexpr (std::is_signed_v<Int>) {
    if (digits == "-0") return Int{0};
  } else {
    if (digits.starts_with('-'))
      return std::unexpected(mismatch(command, key, "invalid value", *value, literal, expected));
  }
  Int out{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(mismatch(command, key, "invalid value", *value, literal, expected));
  }
  return out;
}

}  // namespace

const JsonValue* CommandArgs::value(std::string_view key) const {
  for (const JsonMember& member : members_) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::string_view CommandArgs::literal(std::string_view key) const {
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key == key) return std::string_view(text_).substr(literals_[i].offset, literals_[i].size);
  }
  return {};
}

std::expected<CommandArgs, Refusal> parse_command_args(std::string_view command, std::string json_text) {
  CommandArgs args;
  if (json_text.empty()) return args;
  auto parsed = json_parse(json_text, kMaxArgumentBytes, kMaxArgumentDepth);
  if (!parsed) return std::unexpected(whole_refusal(command, parsed.error().text()));
  JsonObject* members = parsed->as_object();
  if (!members) {
    return std::unexpected(whole_refusal(
        command, "invalid type: " + describe(*parsed, json_text) + ", expected an object of named arguments"));
  }
  args.text_ = std::move(json_text);
  args.members_ = std::move(*members);
  std::vector<std::string_view> literals = json_member_literals(args.text_);
  if (literals.size() != args.members_.size()) {
    return std::unexpected(whole_refusal(command, "the arguments could not be read"));
  }
  for (std::string_view literal : literals) {
    args.literals_.push_back({static_cast<std::size_t>(literal.data() - args.text_.data()), literal.size()});
  }
  return args;
}

std::expected<std::string, Refusal> text_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  const JsonValue* value = args.value(key);
  if (!value) return std::unexpected(missing(command, key));
  const std::string* text = value->as_string();
  if (!text) return std::unexpected(mismatch(command, key, "invalid type", *value, args.literal(key), "a string"));
  return *text;
}

std::expected<std::optional<std::string>, Refusal> optional_text_arg(const CommandArgs& args, std::string_view command,
                                                                     std::string_view key) {
  const JsonValue* value = args.value(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  const std::string* text = value->as_string();
  if (!text) {
    return std::unexpected(mismatch(command, key, "invalid type", *value, args.literal(key), "a string or null"));
  }
  return std::optional<std::string>(*text);
}

std::expected<bool, Refusal> bool_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  const JsonValue* value = args.value(key);
  if (!value) return std::unexpected(missing(command, key));
  const bool* flag = value->as_bool();
  if (!flag) return std::unexpected(mismatch(command, key, "invalid type", *value, args.literal(key), "a boolean"));
  return *flag;
}

std::expected<std::uint64_t, Refusal> u64_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  return integer_arg<std::uint64_t>(args, command, key, "an unsigned 64-bit integer");
}

std::expected<std::int64_t, Refusal> i64_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  return integer_arg<std::int64_t>(args, command, key, "a signed 64-bit integer");
}

}  // namespace brenmar
