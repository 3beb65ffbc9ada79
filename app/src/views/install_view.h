// The install view: the Install tab's screen word, the word of the maker's own add-on,
// and the rest of the InstallView reply, made from the install status that the install
// commands gather for the selected game.
//
// make_install_view is pure: it reads nothing and asks no one. The rule order is part
// of the contract (a folder problem hides an update-needed answer, something to do
// hides a failed add-on, and so on); see make_install_view.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "addons/toc_stamp.h"
#include "managers/manager_kind.h"
#include "views/install_records.h"
#include "views/updater_records.h"

namespace brenmar {

// The maker's add-on "brenmarui" in the game folder.
struct OwnAddonState {
  enum class Kind {
    NotChecked,  // no game folder or no plan
    Checked,
    NotOurs,     // its folder is there, without this program's install mark
    Unreadable,  // its TOC does not read
  };
  Kind kind = Kind::NotChecked;
  // When checked:
  OwnAddonFreshness freshness = OwnAddonFreshness::NotInstalled;
  bool installed = false;
  std::uint64_t version = 0;  // 0 when the stamp has none
  friend bool operator==(const OwnAddonState&, const OwnAddonState&) = default;
};

// Everything the Install tab shows of the selected game, as the install commands
// gather it without asking the service. Each member becomes the view member of the
// same meaning.
struct InstallStatus {
  std::optional<std::uint64_t> brenmar_version;
  std::optional<std::uint64_t> brenmar_build;
  std::optional<std::int64_t> installed_at;
  std::optional<std::int64_t> checked_at;
  std::optional<PackView> pack;  // rows as the row builder made them
  std::optional<Release> release;
  OwnAddonState own_state;
  std::vector<UpdaterInfo> updaters;
  std::optional<InstallProgress> progress;
  std::optional<std::string> drive;
  std::optional<UpdaterInfo> updater;
  std::string game;
  std::optional<std::string> to_load;
  bool found = false;
  bool needs_app = false;
  bool update_needed = false;
  bool apply = false;
  bool game_open = false;
  bool unchecked = false;
  bool automatic = false;
  bool new_setup = false;
  bool record_kept_aside = false;  // a run kept the installed record aside
  friend bool operator==(const InstallStatus&, const InstallStatus&) = default;
};

// The screen word, the first rule that holds (only selected rows count, except for
// the last rule but one; rows of add-ons that leave the setup are selected):
//   1. no game folder: "not_found"        2. program too old for the plan: "update_needed"
//   3. no pack: "no_pack"                 4. own add-on not ours: "not_ours"; unreadable: "not_found"
//   5. own add-on missing: "ready_install"
//   6. own add-on to write again, a new setup, or a row "update_available", "will_remove"
//      or "missing": "update_ready" when updates install automatically, else "update_available"
//   7. a row that failed to download, verify or write, or the record kept aside:
//      "install_failed"
//   8. a row "manual_install": "manual_addons"
//   9. any row, selected or not, "outside_behind": "outside_updates"
//  10. "up_to_date"
InstallState install_state_of(const InstallStatus& status);

// The word of the maker's add-on: by its freshness when checked, else "installed";
// "needs_app" in place of every word but "update_available" when the maker offers a
// build this program is too old for.
OwnAddonWord own_addon_word_of(const OwnAddonState& state, bool needs_app);

// The InstallView of `status` (consumed); `setup` is false (the commands that have
// just written a setup set it).
InstallView make_install_view(InstallStatus status);

// The add-ons a take-over could not move: for each key in order, the first row with
// that key when it carries a failure or failed to download, verify or write.
std::vector<TakeOverFailure> take_over_failures(std::span<const AddonRow> rows, std::span<const std::string> keys);

// The percent of the current download: min(bytes done, bytes to do) x 100 / bytes to
// do, rounded down, exact for every count; none when there is nothing to do.
std::optional<std::uint8_t> progress_percent(std::uint64_t bytes_done, std::uint64_t bytes_total);

// The UpdaterInfo of a manager: its key, its name as the views show it ("Wago" for
// the program "Wago App"), the site its add-ons come from, and whether the page may
// say it confirmed updating them (all but Wago).
UpdaterInfo updater_info(ManagerKind kind);

}  // namespace brenmar
