// The parts of the strict JSON reader that both of its forms share: the reader of
// whole documents (json_reader.h) and the pull reader (json_pull.h). Not for other
// callers: each form checks the size, the encoding and the nesting itself.
//
// JsonScanner reads one token at a time from a text already known to be UTF-8 and
// within its size bound, with the reader's rules: strings without lone surrogates,
// numbers that do not overflow a 64-bit float, every fault reported with its byte
// offset. KeyIndex tells a repeated member name without making an object's read
// quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"
#include "json/json_value.h"

namespace brenmar {

class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : s_(text) {}

  bool at_end() const { return pos_ >= s_.size(); }
  unsigned char cur() const { return static_cast<unsigned char>(s_[pos_]); }
  std::size_t pos() const { return pos_; }
  std::size_t size() const { return s_.size(); }
  void advance() { ++pos_; }

  void skip_ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }

  // Each is positioned at the token's first byte. read_string replaces `out`.
  std::expected<void, JsonError> read_string(std::string& out);
  std::expected<double, JsonError> read_number();
  std::expected<JsonValue, JsonError> read_literal();
  // A member name and its colon.
  std::expected<void, JsonError> read_key(std::string& key);
  // The same, the name's bytes left where they are in the text when it holds no
  // escape, else decoded into `scratch`.
  std::expected<std::string_view, JsonError> read_key_in_place(std::string& scratch);

 private:
  std::expected<void, JsonError> read_colon();

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Open-addressing index of an object's keys, built once the object is large enough
// that a linear scan per member would make the read quadratic. `key_at(i)` gives the
// i-th of the object's keys stored so far.
class KeyIndex {
 public:
  static constexpr std::size_t kLinearLimit = 16;

  // True when `key` is one of the `count` keys stored; otherwise records that it will
  // be stored at index `count`.
  template <class KeyAt>
  bool seen_before(std::size_t count, KeyAt key_at, std::string_view key) {
    if (count < kLinearLimit) {
      for (std::size_t i = 0; i < count; ++i) {
        if (key_at(i) == key) return true;
      }
      return false;
    }
    if (slots_.empty()) {
      slots_.assign(64, 0);
      for (std::size_t i = 0; i < count; ++i) insert(i, key_at(i));
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      const std::uint32_t slot = slots_[s];
      if (slot == 0) break;
      if (key_at(slot - 1) == key) return true;
    }
    // The new key is stored after this call; its slot is kept for it.
    if ((count + 1) * 2 > slots_.size()) {
      slots_.assign(slots_.size() * 2, 0);
      for (std::size_t i = 0; i < count; ++i) insert(i, key_at(i));
    }
    insert(count, key);
    return false;
  }

  void clear() { slots_.clear(); }

 private:
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  void insert(std::size_t i, std::string_view key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash(key) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }

  std::vector<std::uint32_t> slots_;
};

}  // namespace brenmar
