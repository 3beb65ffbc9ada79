/*
 * Orders the settings' lists by text key first and looks at the folder path or flag only when the
 * keys are equal, so sorting leaves equal keys side by side.
 */
#include "settings/settings_orders.h"

namespace brenmar {

std::strong_ordering compare_game_folder_order(std::string_view flavor_a, const std::filesystem::path& folder_a,
                                               std::string_view flavor_b, const std::filesystem::path& folder_b) {
  auto c = compare_text(flavor_a, flavor_b);
  if (c != 0) return c;
  return compare_path(folder_a, folder_b);
}

std::strong_ordering compare_key_flag(const KeyFlag& a, const KeyFlag& b) {
  auto c = compare_text(a.key, b.key);
  if (c != 0) return c;
  return compare_flag(a.flag, b.flag);
}

}  // namespace brenmar
