// The orderings of the program's sorted lists, each applied with a stable sort.
//
// An ordering compares the fields its list is sorted by, then its tie-breaks in turn;
// entries equal on every key keep the order in which they were given. The owner of a
// list calls the comparison on its own entry type through stable_sort_by, or one of
// the ready sorts below for lists of texts and numbers. Ordering never changes an
// entry; only the lists that are sets drop repeats.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/flavor.h"
#include "sort/compare.h"

namespace brenmar {

// Stable sort of `items` by `cmp`, which gives a std::strong_ordering for two entries.
template <class T, class Cmp>
void stable_sort_by(std::vector<T>& items, Cmp cmp) {
  std::stable_sort(items.begin(), items.end(), [&cmp](const T& a, const T& b) { return cmp(a, b) < 0; });
}

// Profiles of a pack or a capture: add-on key in text order, then resolution rank.
struct ProfileOrderKey {
  std::string_view addon;
  std::optional<std::string_view> resolution;
};
std::strong_ordering compare_profile_order(const ProfileOrderKey& a, const ProfileOrderKey& b);

// Layouts of a capture: resolution rank only.
std::strong_ordering compare_layout_order(std::optional<std::string_view> a, std::optional<std::string_view> b);

// Cooldown layouts of a pack, a capture and the comparison rows: class position in the
// pack's flavor, then spec (absent first), then name in text order.
struct CooldownOrderKey {
  std::string_view class_token;
  std::optional<std::uint64_t> spec;
  std::string_view name;
};
std::strong_ordering compare_cooldown_order(const GameFlavor& flavor, const CooldownOrderKey& a,
                                            const CooldownOrderKey& b);

// Lists of texts in text order: folder names, module names, add-on keys, the seen,
// hidden and played games, relative paths of a walk, the files of a fingerprint.
void sort_texts(std::vector<std::string>& texts);
// The same for a set: each text once (the top-level folder names of an archive).
void sort_unique_texts(std::vector<std::string>& texts);

// Game folder entries of the settings: flavor key in text order, then folder in path
// order.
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

// The groups of the settings' add-on choices: group key in text order, then their
// pair lists as compare_key_flag_lists.
template <class RangeA, class RangeB, class Proj>
std::strong_ordering compare_choice_group_order(std::string_view key_a, const RangeA& pairs_a, std::string_view key_b,
                                                const RangeB& pairs_b, Proj key_flag) {
  auto c = compare_text(key_a, key_b);
  if (c != 0) return c;
  return compare_key_flag_lists(pairs_a, pairs_b, key_flag);
}

// Installs found by a game-folder scan: the flavor's index in the table, then the
// position of the matched product code.
std::strong_ordering compare_found_install_order(const GameFlavor& flavor_a, std::size_t code_position_a,
                                                 const GameFlavor& flavor_b, std::size_t code_position_b);

// Sub-folders searched for a flavor's marker file: path order, then product code in
// text order.
std::strong_ordering compare_flavor_candidate_order(const std::filesystem::path& folder_a, std::string_view code_a,
                                                    const std::filesystem::path& folder_b, std::string_view code_b);

// TOC files of an add-on folder: the file named after the folder with ".toc" (ASCII
// case ignored) first, then file name in text order, then path order.
struct TocFileOrderKey {
  std::string_view file_name;
  std::filesystem::path path;
};
std::strong_ordering compare_toc_file_order(std::string_view folder_name, const TocFileOrderKey& a,
                                            const TocFileOrderKey& b);

// Backups of a game folder: numbered name DESCENDING, so that time-stamped names with
// an optional "-n" suffix list the newest first.
std::strong_ordering compare_backup_order(std::string_view a, std::string_view b);
void sort_backup_names(std::vector<std::string>& names);

// CurseForge project numbers of a query: ascending, each once.
void sort_unique_numbers(std::vector<std::uint64_t>& numbers);

// File fingerprints of a folder fingerprint: ascending, repeats kept.
void sort_fingerprints(std::vector<std::uint32_t>& fingerprints);

// Entries of a release manifest: kind ascending, then an optional number (absent
// first), then two numbers ascending.
struct ManifestOrderKey {
  std::uint8_t kind = 0;
  std::optional<std::uint64_t> number;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};
std::strong_ordering compare_manifest_order(const ManifestOrderKey& a, const ManifestOrderKey& b);

}  // namespace brenmar
