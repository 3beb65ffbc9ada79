// The comparisons that every ordered list of the program is built from.
//
// Each comparison gives less, equal or greater and never fails: texts of any content,
// empty texts and absent fields all have a place. Texts are compared as bytes, with
// no locale, no case folding and no number awareness.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "game/flavor.h"

namespace brenmar {

// UTF-8 bytes compared as unsigned values; a prefix comes first.
std::strong_ordering compare_text(std::string_view a, std::string_view b);

// Texts compared by their UTF-16 code units (the order of canonical JSON members).
std::strong_ordering compare_utf16(std::string_view a, std::string_view b);

// Paths compared component by component, each in text order; the separators do not
// count ("a/b" comes before "a-b": the components "a" and "a-b" decide). A path that
// is a leading part of the other comes first.
std::strong_ordering compare_path(const std::filesystem::path& a, const std::filesystem::path& b);

// "1440p" 1, "1080p" 2, "ultrawide" 3, every other text (and an absent one) 0.
int resolution_rank(std::string_view resolution);
int resolution_rank(std::optional<std::string_view> resolution);
std::strong_ordering compare_resolution(std::optional<std::string_view> a, std::optional<std::string_view> b);

// Position of a class token in the flavor's class list; a token that is not listed
// ranks after every listed one, all such tokens equal.
std::size_t class_rank(const GameFlavor& flavor, std::string_view token);
std::strong_ordering compare_class(const GameFlavor& flavor, std::string_view a, std::string_view b);

// Absent first, then present values ascending.
std::strong_ordering compare_optional_number(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b);

// False before true.
std::strong_ordering compare_flag(bool a, bool b);

// A name split at its first "-" into a name part and the unsigned 32-bit number
// behind it (an optional "+" then digits only); anything else behind it is 0.
struct NumberedName {
  std::string_view name;
  std::uint32_t number = 0;
  friend bool operator==(const NumberedName&, const NumberedName&) = default;
};
NumberedName split_numbered_name(std::string_view text);

// Name parts in text order, then numbers ascending.
std::strong_ordering compare_numbered_name(std::string_view a, std::string_view b);

}  // namespace brenmar
