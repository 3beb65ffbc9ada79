// Letter case of texts: ASCII folding for names the system compares that way, and
// full Unicode lower case for names the game folds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brenmar {

inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when ASCII letter case is ignored.
bool ascii_iequals(std::string_view a, std::string_view b);

// Whether every byte of `text` is ASCII.
bool is_ascii(std::string_view text);

// Whether `text` ends with `suffix`, ASCII letter case ignored.
bool ascii_iends_with(std::string_view text, std::string_view suffix);

// `text` with its ASCII letters lower-cased; every other byte kept.
std::string ascii_lowered(std::string_view text);

// Full Unicode lower case (root locale); invalid UTF-8 becomes U+FFFD first.
std::string lower_case_full(std::string_view text);

}  // namespace brenmar
