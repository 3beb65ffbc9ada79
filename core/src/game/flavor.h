// The three game flavors and the class and specialization tables.
//
// Every part of the program that names a game refers to one of three static
// GameFlavor records by its key. The records are never created elsewhere and are
// passed by reference (or pointer): two flavors are the same flavor exactly when they
// are the same record. Everything here is pure and cannot fail.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenmar {

struct GameFlavor {
  std::string_view key;     // identifier in settings, commands and replies
  std::string_view label;   // name shown to the user
  std::string_view family;  // pack family: names the saved pack file and pack documents
  // Product codes that identify an installation of this flavor, and the label of an
  // installation found by the code at the same position.
  std::span<const std::string_view> product_codes;
  std::span<const std::string_view> folder_labels;
  // The flavor's character classes in their fixed order (orderings use the position).
  std::span<const std::string_view> class_tokens;
  bool has_specializations;  // whether a cooldown layout may name a specialization
};

inline bool operator==(const GameFlavor& a, const GameFlavor& b) {
  return &a == &b;
}

// The table in its fixed order: forever, forever-beta, retail.
std::span<const GameFlavor> game_flavors();

// The records by name, for callers that need one directly.
const GameFlavor& forever_flavor();
const GameFlavor& forever_beta_flavor();
const GameFlavor& retail_flavor();

// The record's position in the table (0, 1 or 2).
std::size_t flavor_index(const GameFlavor& flavor);

// Exact, case-sensitive match of "retail", "forever" or "forever-beta"; none otherwise.
const GameFlavor* flavor_from_key(std::string_view key);

// The flavor named by a pack document: only the family keys "retail" and "forever".
const GameFlavor* pack_flavor_from_key(std::string_view key);

// The flavor whose pack a game flavor uses: retail for the retail family, else forever.
const GameFlavor& flavor_or_forever(const GameFlavor& flavor);

// The first candidate, in list order, of the same family as `selected` but another
// key, earlier in the table than `selected`, and whose key is not in `played`.
const GameFlavor* earlier_unplayed_sibling(const GameFlavor& selected, std::span<const std::string> played,
                                           std::span<const GameFlavor* const> candidates);

// Position of a class token (exact match) in the flavor's class list; none when absent.
std::optional<std::size_t> class_position_of(const GameFlavor& flavor, std::string_view token);

// Position of a class token in the flavor's class list; a token that is not listed
// ranks after every listed one, all such tokens equal.
std::size_t class_rank(const GameFlavor& flavor, std::string_view token);
std::strong_ordering compare_class(const GameFlavor& flavor, std::string_view a, std::string_view b);

// Whether a text is one of the 13 class tokens (exact match).
bool is_class_token(std::string_view token);

// The class name of a token ("DEATHKNIGHT" gives "Death Knight"); any other text is
// returned unchanged.
std::string class_label(std::string_view token);

// The specialization name of a number; none when the table lacks it.
std::optional<std::string_view> specialization_name(std::uint64_t id);

// The specialization name of a number, or its decimal text when the table lacks it.
std::string specialization_label(std::uint64_t id);

}  // namespace brenmar
