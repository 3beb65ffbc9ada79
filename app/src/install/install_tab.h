// The works of the Install tab's reading and row commands.
//
//   refresh_install_view  the plan refresh (reused while fresh unless forced), then the
//                         view; the refresh's error only when the game was found and
//                         there is no plan to show; forced, the game folder is read
//                         afresh too
//   rescan_install_view   the add-on folder scan for the kept plan, without a request
//   read_install_state    install_state: a rescan when asked, then the refresh
//   resume_install        the refreshed view; the whole-pack run when it says
//                         "update_ready"
//   select_addon          ticks or unticks an add-on of the kept plan
//   open_addon_page       the add-on's page in the browser: a page kept for it, else
//                         its CurseForge project page
//   open_addon_folder     the add-on's first present folder in the file manager
//   addon_icons           add-on key -> icon data address of the kept plan's add-ons;
//                         each project asked at most once a run (a failed fetch too)
// None of them takes the install lock except resume_install's run. The add-on key is
// looked up among the kept plan's groups, byte for byte.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/command_error.h"
#include "state/core.h"
#include "views/install_records.h"

namespace brenmar {

std::expected<InstallView, CommandError> refresh_install_view(Core& core, bool force);

void rescan_install_view(Core& core);

std::expected<InstallView, CommandError> read_install_state(Core& core, bool rescan);

std::expected<InstallView, CommandError> resume_install(Core& core);

std::expected<InstallView, CommandError> select_addon(Core& core, std::string_view key, bool selected);

std::expected<void, CommandError> open_addon_page(Core& core, std::string_view key);

std::expected<void, CommandError> open_addon_folder(Core& core, std::string_view key);

// In pack order; a later group with the same key replaces an earlier one's icon.
using AddonIcons = std::vector<std::pair<std::string, std::string>>;
AddonIcons addon_icons(Core& core);

}  // namespace brenmar
