/*
 * Decides whether a call may reach a command, from a fixed table of names and the source of the
 * call. admit_command tests the source first and then finds the name by binary search, so its
 * answers depend on the order of the table, which is checked at compile time. The accessors return
 * views of constant tables that last as long as the program.
 */
#include "config/command_grants.h"

#include <algorithm>
#include <array>

namespace brenmar {
namespace {

constexpr std::array<std::string_view, 60> kGranted{
    "addon_set",
    "addon_take_over",
    "addon_takeover_plan",
    "addon_updates_choose",
    "addon_updates_dismiss",
    "addon_updates_open",
    "addon_updates_state",
    "app_info",
    "app_update_restart",
    "app_update_state",
    "auto_update_set",
    "beta_set",
    "check_for_updates",
    "creator_conflict",
    "creator_interface",
    "creator_link",
    "creator_local",
    "creator_make_stable",
    "creator_profile_paste",
    "creator_profile_remove",
    "creator_publish",
    "creator_save_pack",
    "creator_state",
    "game_choose_folder",
    "game_list",
    "game_offer",
    "game_remove",
    "game_scan",
    "game_select",
    "game_show",
    "game_use_folder",
    "games_seen",
    "games_state",
    "install_all",
    "install_icons",
    "install_one",
    "install_open_folder",
    "install_open_page",
    "install_progress",
    "install_refresh",
    "install_resume",
    "install_select_addon",
    "install_state",
    "install_try_again",
    "install_uninstall",
    "install_use_brenmar",
    "on_close_set",
    "open_link",
    "quit_when_done",
    "section_remember",
    "sections_open",
    "session_state",
    "sign_in_cancel",
    "sign_in_open_browser",
    "sign_in_start",
    "sign_out",
    "window_asks",
    "window_close",
    "window_close_choose",
    "window_control",
};

// admit_command does not read this table; a name is refused because it is absent from kGranted,
// not because it stands here.
constexpr std::array<std::string_view, 4> kDeclaredOnly{
    "addon_hand",
    "addon_keep",
    "addon_updates_take_over",
    "creator_pin",
};

// The binary search needs this order: a name added out of place stops the build instead of being
// missed at run time.
static_assert(std::ranges::is_sorted(kGranted), "the grant table is kept in byte order");

}  // namespace

std::span<const std::string_view> granted_commands() {
  return kGranted;
}

std::span<const std::string_view> declared_only_commands() {
  return kDeclaredOnly;
}

bool admit_command(std::string_view name, const CallSource& source) {
  // Both conditions must hold, so a granted name is still refused from another window or from a
  // page that is not the application's own.
  if (!source.own_page || source.window_label != kGrantedWindow) return false;
  return std::ranges::binary_search(kGranted, name);
}

std::string not_allowed_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not allowed by ACL";
  return text;
}

}  // namespace brenmar
