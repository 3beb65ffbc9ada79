/*
 * Matches the installed record against the pack, picks the folders of unclaimed entries that may
 * leave AddOns, moves them in one call, then takes the entries out of the record. Reading and
 * deciding come first, so a record or AddOns folder that cannot be read ends the call with nothing
 * changed. The move comes before the record is rewritten: were the entries dropped first, a failed
 * move would leave folders on disk that the record no longer lists.
 */
#include "install/install_removals.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "addons/folder_moves.h"
#include "addons/installed_record.h"
#include "addons/row_state.h"
#include "install/install_inputs.h"
#include "settings/settings_accessors.h"
#include "text/text_case.h"

namespace brenmar {
namespace {

bool lists_folder(const InstalledAddon& entry, std::string_view name) {
  return std::any_of(entry.folders.begin(), entry.folders.end(),
                     [&](const std::string& folder) { return ascii_iequals(folder, name); });
}

// Entries are matched by value, because `dropped` is a list apart from the record. The version
// plays no part, so two entries with the same project, file and folders count as one.
bool same_entry(const InstalledAddon& a, const InstalledAddon& b) {
  return a.project == b.project && a.file == b.file && a.folders == b.folders;
}

}  // namespace

std::expected<bool, AddonWriteFailure> remove_dropped_addons(Core& core, const GameFlavor& flavor,
                                                             GameFolderHandle& game, const Pack& pack,
                                                             std::optional<std::uint64_t> project) {
  const std::filesystem::path& game_folder = game.path();
  if (!core.app_data_folder.has_value()) return false;
  const std::vector<AddonChoice> choices = flavor_addon_choices(core, flavor);
  const std::int64_t now = core_now_ms(core);
  const FileNameRules& rules = core.session.file_name_rules();
  // A record that cannot be read is never replaced by one rebuilt without it.
  const auto read = read_installed_record_to_change(game_folder, rules, *core.file_ops);
  if (!read.has_value()) return std::unexpected(write_failure_of(read.error()));
  const InstalledRecord& record = *read;
  std::vector<InstalledAddon> dropped = unclaimed_installed_addons(pack.groups, record);
  if (project.has_value()) {
    std::erase_if(dropped, [&](const InstalledAddon& entry) { return entry.project != *project; });
  }
  if (dropped.empty()) return false;

  const auto is_dropped = [&](const InstalledAddon& entry) {
    return std::any_of(dropped.begin(), dropped.end(), [&](const InstalledAddon& d) { return same_entry(d, entry); });
  };
  const auto addons = game.addons(rules, *core.file_ops);
  if (!addons.has_value()) return std::unexpected(write_failure_of(addons.error()));
  std::vector<std::string> folders;
  for (const InstalledAddon& entry : dropped) {
    // One unticked folder is enough to keep the entry's folders on disk: with A ticked and B
    // unticked, neither moves. The entry stays in `dropped`, so it still leaves the record below.
    const bool unticked = std::any_of(entry.folders.begin(), entry.folders.end(),
                                      [&](const std::string& folder) { return !addon_choice(choices, folder).chosen; });
    if (unticked) continue;
    for (const std::string& folder : entry.folders) {
      // If a dropped entry lists A and B and a kept one lists "b", A moves and B stays. Another
      // dropped entry does not count as sharing; a folder that two of them list goes once, thanks
      // to `listed`.
      const bool shared = std::any_of(record.begin(), record.end(), [&](const InstalledAddon& other) {
        return !is_dropped(other) && lists_folder(other, folder);
      });
      const bool listed =
          std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return ascii_iequals(f, folder); });
      // Looked at in the open AddOns, never through a link on the way.
      const auto there = (*addons)->look(folder);
      if (!shared && !listed && there.has_value()) folders.push_back(folder);
    }
  }
  if (!folders.empty()) {
    const auto moved = install_staged_folder(game, {}, folders, rules, *core.file_ops, now);
    if (!moved.has_value()) return std::unexpected(write_failure_of(moved.error()));
  }
  const auto written = change_installed_record(game_folder, rules, *core.file_ops,
                                               [&](InstalledRecord& kept) { std::erase_if(kept, is_dropped); });
  if (!written.has_value()) {
    AddonWriteFailure failure = write_failure_of(written.error());
    // `kept` is true here when no folder had moved before the record write failed.
    failure.kept = folders.empty();
    return std::unexpected(failure);
  }
  // An entry that was merely forgotten gives false, although the record changed.
  return !folders.empty();
}

}  // namespace brenmar
