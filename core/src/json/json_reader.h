// The strict JSON reader.
//
// json_parse bounds the text's size and nesting before anything else, checks that it
// is UTF-8, then reads it in one forward pass with an explicit stack (nesting never
// grows the call stack). It refuses duplicate member names, lone surrogates and
// numbers that overflow a 64-bit float, and reports every syntax fault with the byte
// offset at which it was found. It never gives a partial value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "text/utf8.h"

namespace brenmar {

// Limits used by the program's documents.
inline constexpr std::size_t kJsonDocumentBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kJsonDocumentDepth = 32;

struct JsonError {
  enum class Kind { TooLarge, TooDeep, NotUtf8, DuplicateMember, Syntax, LoneSurrogate, NumberTooLarge };
  Kind kind;
  std::uint64_t number = 0;  // TooLarge: the byte limit; TooDeep: the depth limit; Syntax: the offset
  std::string member;        // DuplicateMember: the repeated key

  static JsonError too_large(std::uint64_t limit) { return {Kind::TooLarge, limit, {}}; }
  static JsonError too_deep(std::uint64_t limit) { return {Kind::TooDeep, limit, {}}; }
  static JsonError not_utf8() { return {Kind::NotUtf8, 0, {}}; }
  static JsonError duplicate_member(std::string key) { return {Kind::DuplicateMember, 0, std::move(key)}; }
  static JsonError syntax(std::uint64_t offset) { return {Kind::Syntax, offset, {}}; }
  static JsonError lone_surrogate() { return {Kind::LoneSurrogate, 0, {}}; }
  static JsonError number_too_large() { return {Kind::NumberTooLarge, 0, {}}; }

  // The display text, for example "not valid JSON at byte 3".
  std::string text() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// Parses `text`, refusing more than `max_bytes` bytes or more than `max_depth` nested
// containers. `text_is_utf8` lets a caller that already holds checked UTF-8 skip the
// encoding pass.
std::expected<JsonValue, JsonError> json_parse(std::string_view text, std::size_t max_bytes, std::size_t max_depth,
                                               bool text_is_utf8 = false);

}  // namespace brenmar
