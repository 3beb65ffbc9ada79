/*
 * Converts texts, integers and lists in two parallel ways: the reply_ functions return a
 * JsonValue, and the ReplyText methods send the same value straight to a JsonTextWriter. Both
 * sides must treat repair, absent values and empty lists alike, so a change to one needs the same
 * change in the other. Each public ReplyText method here writes a key and then exactly one value.
 */
#include "views/reply_json.h"

#include "text/utf8.h"

namespace brenmar {

JsonValue reply_text(std::string_view text) {
  return JsonValue(to_valid_utf8(text));
}

// Without this overload and the next, a std::string or a literal would convert equally well to a
// string_view and to an optional string, and the call would be ambiguous.
JsonValue reply_text(const std::string& text) {
  return reply_text(std::string_view(text));
}

// The text must not be null and must end in a zero byte, because string_view finds its length by
// reading up to it.
JsonValue reply_text(const char* text) {
  return reply_text(std::string_view(text));
}

JsonValue reply_text(const std::optional<std::string>& text) {
  return text ? reply_text(*text) : JsonValue(nullptr);
}

JsonValue reply_int(std::int64_t value) {
  return JsonValue::signed_integer(value);
}

// *value is a plain integer and matches the overload above exactly, so this does not call itself.
JsonValue reply_int(std::optional<std::int64_t> value) {
  return value ? reply_int(*value) : JsonValue(nullptr);
}

JsonValue reply_count(std::uint64_t value) {
  return JsonValue::unsigned_integer(value);
}

JsonValue reply_count(std::optional<std::uint64_t> value) {
  return value ? reply_count(*value) : JsonValue(nullptr);
}

JsonValue reply_texts(std::span<const std::string> texts) {
  JsonArray out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(reply_text(t));
  return JsonValue(std::move(out));
}

// Text that is already valid goes to the writer as it is; only ill-formed text is repaired first.
void ReplyText::value_text(std::string_view value) {
  if (is_valid_utf8(value)) {
    out_.text(value);
  } else {
    out_.text(to_valid_utf8(value));
  }
}

void ReplyText::text(std::string_view key, std::string_view value) {
  out_.key(key);
  value_text(value);
}

void ReplyText::optional_text(std::string_view key, const std::optional<std::string>& value) {
  out_.key(key);
  if (value) {
    value_text(*value);
  } else {
    out_.null();
  }
}

void ReplyText::flag(std::string_view key, bool value) {
  out_.key(key);
  out_.boolean(value);
}

// A plain integer converts to a present value, so 0 is written as 0 and only an absent value as
// null.
void ReplyText::integer(std::string_view key, std::optional<std::int64_t> value) {
  out_.key(key);
  if (value) {
    out_.integer(*value);
  } else {
    out_.null();
  }
}

void ReplyText::count(std::string_view key, std::optional<std::uint64_t> value) {
  out_.key(key);
  if (value) {
    out_.count(*value);
  } else {
    out_.null();
  }
}

void ReplyText::texts(std::string_view key, std::span<const std::string> values) {
  out_.key(key);
  out_.begin_array();
  for (const std::string& value : values) value_text(value);
  out_.end_array();
}

}  // namespace brenmar
