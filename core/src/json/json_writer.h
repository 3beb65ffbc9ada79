// The canonical JSON writer (RFC 8785) and the plain ordered writer.
//
// json_write gives the one canonical text of a value: no white space, members sorted by
// UTF-16 code units, minimal escapes, ECMAScript number form. Every JSON file the
// program writes and every JSON text it hashes comes from here. Nesting never grows
// the call stack.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"

namespace brenmar {

// The canonical text of `value`. A number that is not finite (the program never builds
// one) is written as null, which no reader takes back as that number.
std::string json_write(const JsonValue& value);

// As json_write, but object members keep their order: the form of reply records, whose
// member order is part of their format. Strings and numbers are written alike.
std::string json_write_ordered(const JsonValue& value);

// True when json_parse (2 MiB, depth 32) accepts `text` and json_write of the result
// gives back exactly the same bytes.
bool is_canonical_json(std::string_view text);

// Order of two UTF-8 texts by their UTF-16 code units, unsigned; a prefix comes first.
std::strong_ordering cmp_utf16(std::string_view a, std::string_view b);

// The ECMAScript Number-to-String text of a finite number.
std::string json_number_text(double value);

// Appends the quoted, escaped form of `text` to `out`.
void json_append_string(std::string& out, std::string_view text);

// The ordered writer's text made straight from the values, with no document built:
// each value in turn, members in the order given, written exactly as
// json_write_ordered writes the same value (texts escaped alike, exact integers with
// all their digits). A member's value comes right after its key; the caller closes
// what it opens and gives texts that are UTF-8.
class JsonTextWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name);
  void text(std::string_view value);
  void boolean(bool value);
  void null();
  void integer(std::int64_t value);
  void count(std::uint64_t value);

  // The text written; the writer is empty afterwards.
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  // Before a value: a comma after the container's earlier one, nothing after a key.
  void next();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> has_value_;  // per open container
  bool after_key_ = false;
};

}  // namespace brenmar
