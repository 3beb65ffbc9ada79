// JsonPull: a JSON text read one value at a time, in document order, by a reader that
// knows the shape it expects and keeps only what it needs, with no document built.
//
// The text is held to every rule of json_parse (json_reader.h): its size and nesting
// bounded, UTF-8, no member named twice in one object, no lone surrogate, no number
// that overflows a 64-bit float, nothing but white space after the value; skip() reads
// a value nobody keeps under the same rules. A text with two faults may be refused for
// the other one (a name given twice is refused before its value is read, where
// json_parse reads the value first). A fault is kept (error()) and every later
// call gives false. A read of one kind where the text holds another gives false too
// and reads nothing, without a fault: the caller refuses what it reads. The text is
// whole and faultless only once finish() succeeds, so a caller keeps what it read only
// then.
//
//   JsonPull pull(text, max_bytes, max_depth);
//   std::string_view key;
//   if (!pull.begin_object()) ...
//   while (pull.next_member(key)) { if (key == "a") pull.text(a); else pull.skip(); }
//   if (pull.failed() || !pull.finish()) ...
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"
#include "json/json_scanner.h"
#include "json/json_value.h"

namespace brenmar {

class JsonPull {
 public:
  // The size and encoding are checked at once; a fault there fails the first read.
  JsonPull(std::string_view text, std::size_t max_bytes, std::size_t max_depth);

  bool failed() const { return error_.has_value(); }
  const std::optional<JsonError>& error() const { return error_; }

  // The kind of the value due; none at a fault.
  std::optional<JsonKind> peek();

  // Opens the object due. next_member gives each member's name in turn, its value
  // then due (`key` lasts until the next call), and false at the object's end, which
  // closes it, or at a fault.
  bool begin_object();
  bool next_member(std::string_view& key);

  // Opens the array due. next_element is true while an element is due, and false at
  // the array's end, which closes it, or at a fault.
  bool begin_array();
  bool next_element();

  // The text or number due, replacing `out`.
  bool text(std::string& out);
  bool number(double& out);

  // Reads the value due, whatever it is.
  bool skip();

  // True when the value read was the whole text.
  bool finish();

 private:
  // The kind a value beginning with `c` is of; none for no value.
  static std::optional<JsonKind> kind_of(unsigned char c) {
    switch (c) {
      case '{':
        return JsonKind::Object;
      case '[':
        return JsonKind::Array;
      case '"':
        return JsonKind::String;
      case 't':
      case 'f':
        return JsonKind::Bool;
      case 'n':
        return JsonKind::Null;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return JsonKind::Number;
        return std::nullopt;
    }
  }

  struct Frame {
    bool object = false;
    bool first = true;
    std::size_t count = 0;                              // members named so far
    std::vector<std::string_view> keys;                 // their names (the first `count`), mostly in the text
    std::vector<std::unique_ptr<std::string>> escaped;  // the names decoded from escapes
    KeyIndex index;
  };

  bool fail(JsonError error);
  bool open(bool object);
  // Past the white space to the next byte; a fault at the end of the text.
  bool next_byte();

  JsonScanner scan_;
  std::size_t max_depth_;
  std::vector<Frame> frames_;  // kept when closed, for the next container at its depth
  std::size_t depth_ = 0;      // frames open
  std::string key_;
  std::optional<JsonError> error_;
};

// The reads of single values, inline: a reader calls them for every value it keeps.

inline bool JsonPull::next_byte() {
  scan_.skip_ws();
  return !scan_.at_end() || fail(JsonError::syntax(scan_.size()));
}

inline std::optional<JsonKind> JsonPull::peek() {
  if (failed() || !next_byte()) return std::nullopt;
  const std::optional<JsonKind> kind = kind_of(scan_.cur());
  if (!kind) fail(JsonError::syntax(scan_.pos()));
  return kind;
}

inline bool JsonPull::text(std::string& out) {
  if (peek() != JsonKind::String) return false;
  auto read = scan_.read_string(out);
  return read.has_value() || fail(read.error());
}

inline bool JsonPull::number(double& out) {
  if (peek() != JsonKind::Number) return false;
  auto read = scan_.read_number();
  if (!read) return fail(read.error());
  out = *read;
  return true;
}

}  // namespace brenmar
