// PackIndex: the questions a caller asks of a pack for each of its groups (which group
// has a key, which group holds a folder, which profiles are for a group's folders),
// each answered without going through the pack again, so that asking them of every
// group costs as much as one pass over the pack.
//
// Every answer is the one the plain search gives: the first group or profile in pack
// order, names compared byte for byte. The index points into the pack: the pack must
// outlive it and stay unchanged.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pack/pack.h"

namespace brenmar {

class PackIndex {
 public:
  explicit PackIndex(const Pack& pack);

  // The first group whose id is `key`.
  const PackAddonGroup* group_with_key(std::string_view key) const;

  // find_addon_in_pack: the first group whose folders hold `folder`.
  const PackAddonGroup* group_of_folder(std::string_view folder) const;

  // Whether a profile is for one of `folders`.
  bool has_profile_for(std::span<const std::string> folders) const;

  // The first profile, in pack order, that is for one of `folders` and has a
  // `made_with`.
  const PackProfile* first_made_with_profile(std::span<const std::string> folders) const;

 private:
  const Pack& pack_;
  std::unordered_map<std::string_view, const PackAddonGroup*> by_key_;
  std::unordered_map<std::string_view, const PackAddonGroup*> by_folder_;
  // The position in the pack of the first profile for each folder, and of the first one
  // with a `made_with`.
  std::unordered_map<std::string_view, std::size_t> first_profile_;
  std::unordered_map<std::string_view, std::size_t> first_made_with_;
};

}  // namespace brenmar
