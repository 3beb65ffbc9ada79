// The comparisons that every ordered list of the program is built from, and the stable
// sort that applies them. The orderings of particular lists live beside the types they
// order (pack/pack_orders.h, settings/settings_orders.h, ...).
//
// Each comparison gives less, equal or greater and never fails: texts of any content,
// empty texts and absent fields all have a place. Texts are compared as bytes, with
// no locale, no case folding and no number awareness.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmar {

// Stable sort of `items` by `cmp`, which gives a std::strong_ordering for two entries.
// Entries equal on every key keep the order in which they were given.
template <class T, class Cmp>
void stable_sort_by(std::vector<T>& items, Cmp cmp) {
  std::stable_sort(items.begin(), items.end(), [&cmp](const T& a, const T& b) { return cmp(a, b) < 0; });
}

// UTF-8 bytes compared as unsigned values; a prefix comes first.
std::strong_ordering compare_text(std::string_view a, std::string_view b);

// Texts compared by their UTF-16 code units (the order of canonical JSON members).
std::strong_ordering compare_utf16(std::string_view a, std::string_view b);

// Paths compared component by component, each in text order; the separators do not
// count ("a/b" comes before "a-b": the components "a" and "a-b" decide). A path that
// is a leading part of the other comes first.
std::strong_ordering compare_path(const std::filesystem::path& a, const std::filesystem::path& b);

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

// Lists of texts in text order: folder names, module names, add-on keys, the seen,
// hidden and played games, relative paths of a walk, the files of a fingerprint.
void sort_texts(std::vector<std::string>& texts);
// The same for a set: each text once (the top-level folder names of an archive).
void sort_unique_texts(std::vector<std::string>& texts);

}  // namespace brenmar
