// The pieces every reply record is built from, and the one way a record is written.
//
// A record becomes a JsonValue whose object members keep the record's declaration
// order, and that value is written by the ordered writer (never the canonical one, which
// sorts members). The helpers keep two promises whatever the inputs hold: every text
// is valid UTF-8 (ill-formed bytes, from a folder name or a TOC, become U+FFFD), and
// every integer is written with all its digits, also past 2^53. An absent optional
// value is null; an empty list is [].
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "json/json_writer.h"

namespace brenmar {

JsonValue reply_text(std::string_view text);
JsonValue reply_text(const std::string& text);
JsonValue reply_text(const char* text);
JsonValue reply_text(const std::optional<std::string>& text);
JsonValue reply_int(std::int64_t value);
JsonValue reply_int(std::optional<std::int64_t> value);
JsonValue reply_count(std::uint64_t value);
JsonValue reply_count(std::optional<std::uint64_t> value);
JsonValue reply_texts(std::span<const std::string> texts);

// A list of records, each through its reply_json overload.
template <class Record>
JsonValue reply_list(std::span<const Record> records) {
  JsonArray out;
  out.reserve(records.size());
  for (const Record& r : records) out.push_back(reply_json(r));
  return JsonValue(std::move(out));
}
template <class Record>
JsonValue reply_list(const std::vector<Record>& records) {
  return reply_list(std::span<const Record>(records));
}

// A record or null.
template <class Record>
JsonValue reply_optional(const std::optional<Record>& record) {
  return record ? reply_json(*record) : JsonValue(nullptr);
}

// The reply text of a record (or of an optional record: null when absent).
template <class Record>
std::string write_reply(const Record& record) {
  return json_write_ordered(reply_json(record));
}
template <class Record>
std::string write_reply(const std::optional<Record>& record) {
  return json_write_ordered(reply_optional(record));
}

}  // namespace brenmar
