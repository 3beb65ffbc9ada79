// The orders of the settings' lists, each applied with stable_sort_by (sort/compare.h).
#pragma once

#include <compare>
#include <filesystem>
#include <string_view>

#include "sort/compare.h"

namespace brenmar {

// Game folder entries: flavor key in text order, then folder in path order.
std::strong_ordering compare_game_folder_order(std::string_view flavor_a, const std::filesystem::path& folder_a,
                                               std::string_view flavor_b, const std::filesystem::path& folder_b);

// (add-on key, chosen) pairs and the open sections: key in text order, then flag.
struct KeyFlag {
  std::string_view key;
  bool flag = false;
};
std::strong_ordering compare_key_flag(const KeyFlag& a, const KeyFlag& b);

// Two lists of pairs compared pair by pair, then the shorter list first. `key_flag`
// gives the KeyFlag of one element.
template <class RangeA, class RangeB, class Proj>
std::strong_ordering compare_key_flag_lists(const RangeA& a, const RangeB& b, Proj key_flag) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    auto c = compare_key_flag(key_flag(*ia), key_flag(*ib));
    if (c != 0) return c;
  }
  if (ia == a.end() && ib == b.end()) return std::strong_ordering::equal;
  return ia == a.end() ? std::strong_ordering::less : std::strong_ordering::greater;
}

// The groups of the add-on choices: group key in text order, then their pair lists as
// compare_key_flag_lists.
template <class RangeA, class RangeB, class Proj>
std::strong_ordering compare_choice_group_order(std::string_view key_a, const RangeA& pairs_a, std::string_view key_b,
                                                const RangeB& pairs_b, Proj key_flag) {
  auto c = compare_text(key_a, key_b);
  if (c != 0) return c;
  return compare_key_flag_lists(pairs_a, pairs_b, key_flag);
}

}  // namespace brenmar
