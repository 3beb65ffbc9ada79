/*
 * Compares key by key and stops at the first difference, so a later key decides only between
 * entries equal on the earlier ones.
 */
#include "pack/pack_orders.h"

#include "sort/compare.h"

namespace brenmar {

std::strong_ordering compare_profile_order(const ProfileOrderKey& a, const ProfileOrderKey& b) {
  auto c = compare_text(a.addon, b.addon);
  if (c != 0) return c;
  // Reached only for profiles of one add-on, such as its variants for two resolutions.
  return compare_layout_order(a.resolution, b.resolution);
}

std::strong_ordering compare_layout_order(std::optional<Resolution> a, std::optional<Resolution> b) {
  return resolution_rank(a) <=> resolution_rank(b);
}

std::strong_ordering compare_cooldown_order(const GameFlavor& flavor, const CooldownOrderKey& a,
                                            const CooldownOrderKey& b) {
  auto c = compare_class(flavor, a.class_token, b.class_token);
  if (c != 0) return c;
  c = compare_optional_number(a.specialization, b.specialization);
  if (c != 0) return c;
  return compare_text(a.name, b.name);
}

}  // namespace brenmar
