/*
 * Builds four hash maps in one walk over the pack and answers lookups from them. The keys are
 * views of the pack's own strings and the group values are pointers into its list, so changing
 * either list invalidates the index.
 */
#include "pack/pack_index.h"

namespace brenmar {
namespace {

template <typename Map>
const typename Map::mapped_type* found(const Map& map, std::string_view key) {
  const auto at = map.find(key);
  return at == map.end() ? nullptr : &at->second;
}

}  // namespace

PackIndex::PackIndex(const Pack& pack) : pack_(pack) {
  // emplace keeps the first of equal keys, which is what the plain searches find.
  for (const PackAddonGroup& group : pack.groups) {
    by_key_.emplace(group.id, &group);
    for (const std::string& folder : group.folders) by_folder_.emplace(folder, &group);
  }
  for (std::size_t i = 0; i < pack.profiles.size(); ++i) {
    const PackProfile& profile = pack.profiles[i];
    first_profile_.emplace(profile.addon, i);
    if (profile.made_with.has_value()) first_made_with_.emplace(profile.addon, i);
  }
}

const PackAddonGroup* PackIndex::group_with_key(std::string_view key) const {
  const auto* group = found(by_key_, key);
  return group == nullptr ? nullptr : *group;
}

const PackAddonGroup* PackIndex::group_of_folder(std::string_view folder) const {
  const auto* group = found(by_folder_, folder);
  return group == nullptr ? nullptr : *group;
}

bool PackIndex::has_profile_for(std::span<const std::string> folders) const {
  for (const std::string& folder : folders) {
    if (found(first_profile_, folder) != nullptr) return true;
  }
  return false;
}

// Takes the smallest position over the folders, because their order need not be the pack's. With
// profiles 0 for B and 1 for A, both with a made_with, the folders {A, B} give profile 0.
const PackProfile* PackIndex::first_made_with_profile(std::span<const std::string> folders) const {
  const std::size_t* first = nullptr;
  for (const std::string& folder : folders) {
    const std::size_t* at = found(first_made_with_, folder);
    if (at != nullptr && (first == nullptr || *at < *first)) first = at;
  }
  return first == nullptr ? nullptr : &pack_.profiles[*first];
}

}  // namespace brenmar
