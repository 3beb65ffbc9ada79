// The orders of a pack's and a capture's lists, each applied with stable_sort_by
// (sort/compare.h): entries equal on every key keep the order in which they were given.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "game/flavor.h"
#include "pack/pack.h"

namespace brenmar {

// Profiles of a pack or a capture: add-on key in text order, then resolution rank.
struct ProfileOrderKey {
  std::string_view addon;
  std::optional<Resolution> resolution;
};
std::strong_ordering compare_profile_order(const ProfileOrderKey& a, const ProfileOrderKey& b);

// Layouts of a capture: resolution rank only.
std::strong_ordering compare_layout_order(std::optional<Resolution> a, std::optional<Resolution> b);

// Cooldown layouts of a pack, a capture and the comparison rows: class position in the
// pack's flavor, then specialization (absent first), then name in text order.
struct CooldownOrderKey {
  std::string_view class_token;
  std::optional<std::uint64_t> specialization;
  std::string_view name;
};
std::strong_ordering compare_cooldown_order(const GameFlavor& flavor, const CooldownOrderKey& a,
                                            const CooldownOrderKey& b);

}  // namespace brenmar
