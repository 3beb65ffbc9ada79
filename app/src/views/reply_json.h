// The pieces every reply record is built from, and the one way a record is written.
//
// A record becomes a JsonValue whose object members keep the record's declaration
// order, and that value is written by the ordered writer (never the canonical one, which
// sorts members). The helpers keep two promises whatever the inputs hold: every text
// is valid UTF-8 (ill-formed bytes, from a folder name or a TOC, become U+FFFD), and
// every integer is written with all its digits, also past 2^53. An absent optional
// value is null; an empty list is [].
#pragma once

#include <cstddef>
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

// A record written once, as its members in order, for both of its forms: a record
// with a reply_members(Out&, const Record&) overload gives its JsonValue through a
// ReplyTree and its text through a ReplyText (written straight, with no document
// built, for the large replies the page rereads), the two alike byte for byte. Each
// member is a key and one value: a text (made valid UTF-8), a flag, an integer (all
// its digits), a list of texts, or a nested record or list of records through its own
// reply_members; an absent optional is null.
class ReplyTree {
 public:
  explicit ReplyTree(std::size_t members) { members_.reserve(members); }

  void text(std::string_view key, std::string_view value) { add(key, reply_text(value)); }
  void optional_text(std::string_view key, const std::optional<std::string>& value) { add(key, reply_text(value)); }
  void flag(std::string_view key, bool value) { add(key, JsonValue(value)); }
  void integer(std::string_view key, std::optional<std::int64_t> value) { add(key, reply_int(value)); }
  void count(std::string_view key, std::optional<std::uint64_t> value) { add(key, reply_count(value)); }
  void texts(std::string_view key, std::span<const std::string> values) { add(key, reply_texts(values)); }
  template <class Record>
  void record(std::string_view key, const std::optional<Record>& value) {
    add(key, value ? tree_of(*value) : JsonValue(nullptr));
  }
  template <class Record>
  void records(std::string_view key, const std::vector<Record>& values) {
    JsonArray out;
    out.reserve(values.size());
    for (const Record& value : values) out.push_back(tree_of(value));
    add(key, JsonValue(std::move(out)));
  }

  template <class Record>
  static JsonValue tree_of(const Record& record) {
    ReplyTree tree(24);
    reply_members(tree, record);
    return JsonValue(std::move(tree.members_));
  }

 private:
  void add(std::string_view key, JsonValue value) { members_.push_back({std::string(key), std::move(value)}); }

  JsonObject members_;
};

class ReplyText {
 public:
  explicit ReplyText(JsonTextWriter& out) : out_(out) {}

  void text(std::string_view key, std::string_view value);
  void optional_text(std::string_view key, const std::optional<std::string>& value);
  void flag(std::string_view key, bool value);
  void integer(std::string_view key, std::optional<std::int64_t> value);
  void count(std::string_view key, std::optional<std::uint64_t> value);
  void texts(std::string_view key, std::span<const std::string> values);
  template <class Record>
  void record(std::string_view key, const std::optional<Record>& value) {
    out_.key(key);
    if (value) {
      write(*value);
    } else {
      out_.null();
    }
  }
  template <class Record>
  void records(std::string_view key, const std::vector<Record>& values) {
    out_.key(key);
    out_.begin_array();
    for (const Record& value : values) write(value);
    out_.end_array();
  }

  template <class Record>
  static std::string text_of(const Record& record, std::size_t bytes) {
    JsonTextWriter out;
    out.reserve(bytes);
    ReplyText(out).write(record);
    return out.take();
  }

 private:
  template <class Record>
  void write(const Record& record) {
    out_.begin_object();
    reply_members(*this, record);
    out_.end_object();
  }
  void value_text(std::string_view value);

  JsonTextWriter& out_;
};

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
