/*
 * Holds the fixed table that ties each command name to its route and handler, and looks names up
 * in it. command_table hands out a view of the static array, and find_command scans whatever table
 * it is given, so the search does not depend on this particular list. The result is a pointer into
 * that table, or null for an unknown name, which the caller has to check before reading the route
 * or calling the handler.
 */
#include "commands/command_table.h"

#include <array>

#include "commands/app_commands.h"
#include "commands/creator_commands.h"
#include "commands/game_commands.h"
#include "commands/install_commands.h"
#include "commands/session_commands.h"
#include "commands/settings_commands.h"
#include "commands/update_commands.h"
#include "commands/updater_commands.h"
#include "commands/window_commands.h"

namespace brenmar {
namespace {

// The size is written out by hand and has to change with the list. One entry too many does not
// compile, but one too few leaves a value-initialized entry at the end with an empty name, which
// find_command can never match. A new name must also fit kMinCommandName and kMaxCommandName,
// because a longer or shorter one would sit in the table and still never be found. Only game_list
// takes the Known route, so it alone fills the fourth field; the others leave it null.
constexpr std::array<CommandEntry, 60> kCommands{{
    {"app_info", CommandRoute::Inline, commands::app_info},
    {"sign_out", CommandRoute::Sync, commands::sign_out},
    {"beta_set", CommandRoute::Async, commands::beta_set},
    {"open_link", CommandRoute::Inline, commands::open_link},
    {"game_list", CommandRoute::Known, commands::game_list, commands::game_list_known},
    {"game_scan", CommandRoute::Async, commands::game_scan},
    {"game_show", CommandRoute::Async, commands::game_show},
    {"addon_set", CommandRoute::Async, commands::addon_set},
    {"games_seen", CommandRoute::Async, commands::games_seen},
    {"game_offer", CommandRoute::Async, commands::game_offer},
    {"game_select", CommandRoute::Async, commands::game_select},
    {"install_all", CommandRoute::Async, commands::install_all},
    {"install_one", CommandRoute::Async, commands::install_one},
    {"window_asks", CommandRoute::Sync, commands::window_asks},
    {"games_state", CommandRoute::Async, commands::games_state},
    {"game_remove", CommandRoute::Async, commands::game_remove},
    {"creator_link", CommandRoute::Async, commands::creator_link},
    {"window_close", CommandRoute::Sync, commands::window_close},
    {"on_close_set", CommandRoute::Sync, commands::on_close_set},
    {"session_state", CommandRoute::Inline, commands::session_state},
    {"sign_in_start", CommandRoute::Async, commands::sign_in_start},
    {"install_state", CommandRoute::Async, commands::install_state},
    {"install_icons", CommandRoute::Async, commands::install_icons},
    {"creator_state", CommandRoute::Async, commands::creator_state},
    {"creator_local", CommandRoute::Async, commands::creator_local},
    {"sections_open", CommandRoute::Async, commands::sections_open},
    {"sign_in_cancel", CommandRoute::Inline, commands::sign_in_cancel},
    {"install_resume", CommandRoute::Async, commands::install_resume},
    {"window_control", CommandRoute::Sync, commands::window_control},
    {"quit_when_done", CommandRoute::Sync, commands::quit_when_done},
    {"install_refresh", CommandRoute::Async, commands::install_refresh},
    {"game_use_folder", CommandRoute::Async, commands::game_use_folder},
    {"creator_publish", CommandRoute::Async, commands::creator_publish},
    {"auto_update_set", CommandRoute::Async, commands::auto_update_set},
    {"addon_take_over", CommandRoute::Async, commands::addon_take_over},
    {"install_progress", CommandRoute::Async, commands::install_progress},
    {"creator_conflict", CommandRoute::Async, commands::creator_conflict},
    {"app_update_state", CommandRoute::Sync, commands::app_update_state},
    {"section_remember", CommandRoute::Async, commands::section_remember},
    {"install_try_again", CommandRoute::Async, commands::install_try_again},
    {"install_uninstall", CommandRoute::Async, commands::install_uninstall},
    {"install_open_page", CommandRoute::Async, commands::install_open_page},
    {"creator_save_pack", CommandRoute::Async, commands::creator_save_pack},
    {"creator_interface", CommandRoute::Async, commands::creator_interface},
    {"check_for_updates", CommandRoute::Async, commands::check_for_updates},
    {"game_choose_folder", CommandRoute::Async, commands::game_choose_folder},
    {"app_update_restart", CommandRoute::Async, commands::app_update_restart},
    {"addon_updates_open", CommandRoute::Async, commands::addon_updates_open},
    {"install_open_folder", CommandRoute::Async, commands::install_open_folder},
    {"install_use_brenmar", CommandRoute::Async, commands::install_use_brenmar},
    {"creator_make_stable", CommandRoute::Async, commands::creator_make_stable},
    {"window_close_choose", CommandRoute::Sync, commands::window_close_choose},
    {"addon_updates_state", CommandRoute::Async, commands::addon_updates_state},
    {"addon_takeover_plan", CommandRoute::Async, commands::addon_takeover_plan},
    {"sign_in_open_browser", CommandRoute::Inline, commands::sign_in_open_browser},
    {"install_select_addon", CommandRoute::Async, commands::install_select_addon},
    {"addon_updates_choose", CommandRoute::Async, commands::addon_updates_choose},
    {"creator_profile_paste", CommandRoute::Async, commands::creator_profile_paste},
    {"addon_updates_dismiss", CommandRoute::Async, commands::addon_updates_dismiss},
    {"creator_profile_remove", CommandRoute::Async, commands::creator_profile_remove},
}};

}  // namespace

// The span refers to the constant array itself, so it and the entry pointers taken from it stay
// valid for the whole run of the program.
std::span<const CommandEntry> command_table() {
  return kCommands;
}

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  // Both bounds are inclusive: app_info has 8 bytes and creator_profile_remove has 22, and both
  // pass. A name of 7 or 23 bytes returns here without touching the table.
  if (name.size() < kMinCommandName || name.size() > kMaxCommandName) return nullptr;
  // The scan goes through the whole table and does not rely on the order by length, so a table in
  // another order works too. If a name appeared twice, the first entry would win.
  for (const CommandEntry& entry : table) {
    // Comparing the sizes first skips most entries without looking at their bytes. For example,
    // App_info has 8 bytes, so it is compared with app_info, sign_out and beta_set, differs from
    // each and ends as null.
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace brenmar
