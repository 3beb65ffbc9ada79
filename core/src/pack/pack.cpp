/*
 * Gives the fixed spelling and rank of each resolution and looks up groups and cooldown contents
 * in a pack. Lookups are linear, compare bytes exactly and return pointers into the pack, which
 * stay valid only while its vectors are unchanged.
 */
#include "pack/pack.h"

#include <algorithm>

namespace brenmar {

std::string_view resolution_text(Resolution resolution) {
  switch (resolution) {
    case Resolution::k1440p:
      return "1440p";
    case Resolution::k1080p:
      return "1080p";
    case Resolution::kUltrawide:
      return "ultrawide";
  }
  // Reached only by a value outside the enumerators, which then reads as the default.
  return "1440p";
}

int resolution_rank(std::optional<Resolution> resolution) {
  if (!resolution) return 0;
  switch (*resolution) {
    case Resolution::k1440p:
      return 1;
    case Resolution::k1080p:
      return 2;
    case Resolution::kUltrawide:
      return 3;
  }
  return 0;
}

bool is_forever_flavor(const GameFlavor& flavor) {
  // Compares addresses, not contents: a copy of the forever record would not count as forever.
  return &flavor == &forever_flavor();
}

const PackAddonGroup* find_addon_in_pack(const Pack& pack, std::string_view folder) {
  for (const PackAddonGroup& group : pack.groups) {
    if (std::find(group.folders.begin(), group.folders.end(), folder) != group.folders.end()) return &group;
  }
  return nullptr;
}

const PackAddonGroup* find_group_of_addon(const Pack& pack, const PackProfile& profile) {
  return find_addon_in_pack(pack, profile.addon);
}

const CapturedCooldown* find_cooldown_content(const Pack& pack, std::string_view id) {
  for (const CapturedCooldown& content : pack.cooldown_contents) {
    if (content.id == id) return &content;
  }
  return nullptr;
}

}  // namespace brenmar
