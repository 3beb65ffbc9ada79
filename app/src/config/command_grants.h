// The command grants: which calls of the page reach the command interface.
//
// Exactly the 60 commands of the command table are granted, each to the window "main"
// and to the application's own page only. The four further commands that the page's
// command list once declared (addon_hand, addon_keep, addon_updates_take_over,
// creator_pin) are never granted. A refused call is answered with
// "Command NAME not allowed by ACL" and reaches no command code. Names and labels are
// compared byte for byte.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace brenmar {

// Where a call comes from, as the shell has checked it.
struct CallSource {
  std::string_view window_label = "main";
  bool own_page = true;  // the main frame of a page served from the embedded assets
};

inline constexpr std::string_view kGrantedWindow = "main";

// The 60 granted names in byte order.
std::span<const std::string_view> granted_commands();
// The declared names that are not granted.
std::span<const std::string_view> declared_only_commands();

bool admit_command(std::string_view name, const CallSource& source = {});

// "Command " + name + " not allowed by ACL".
std::string not_allowed_text(std::string_view name);

}  // namespace brenmar
