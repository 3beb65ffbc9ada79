#include "views/reply_json.h"

#include "text/utf8.h"

namespace brenmar {

JsonValue reply_text(std::string_view text) {
  return JsonValue(to_valid_utf8(text));
}

JsonValue reply_text(const std::string& text) {
  return reply_text(std::string_view(text));
}

JsonValue reply_text(const char* text) {
  return reply_text(std::string_view(text));
}

JsonValue reply_text(const std::optional<std::string>& text) {
  return text ? reply_text(*text) : JsonValue(nullptr);
}

JsonValue reply_int(std::int64_t value) {
  return JsonValue::signed_integer(value);
}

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

}  // namespace brenmar
