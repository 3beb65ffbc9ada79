/*
 * Turns each add-on group of the pack into a row by joining what the pack, the ticks, the
 * installed record, the recorded failures, the newest-file answers and the folders on disk say of
 * it. The sources are bundled once and passed to small helpers that each answer one question;
 * build_row settles the status first and then fills in the rest. Nothing is written to Core, and
 * disk facts come through the caller's AddonFolderFacts.
 */
#include "install/install_rows.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "addons/file_name_version.h"
#include "game/addon_folder_facts.h"
#include "install/install_write_loop.h"
#include "settings/settings_accessors.h"
#include "views/install_view.h"

namespace brenmar {
namespace {

using Kind = AddonWriteResult::Kind;

// Failures are keyed by project and file, so looking up the newest file alone hides older records:
// with a failure under {7, 100} and 101 as the newest file, the result is null. The project is
// read unchecked, which relies on latest_file_for_row giving a file just to groups that have one.
// The pointer leads into `failures`, so it must not outlive that map.
const AddonWriteResult* newest_failure(const PackAddonGroup& group, const InstallFailureMap& failures,
                                       const LatestAnswer& latest) {
  const InstallableFile* newest = latest_file_for_row(group, latest);
  if (newest == nullptr) return nullptr;
  auto found = failures.find({*group.curseforge_project, newest->file});
  return found == failures.end() ? nullptr : &found->second;
}

// The refusal can be known from two places: the newest-file answer itself, or a download of the
// newest file that was turned down and recorded as a failure. Either is enough.
bool distribution_off(const PackAddonGroup& group, const InstallFailureMap& failures, const LatestAnswer& latest) {
  const ManualOnly* manual = manual_entry_for_row(group, latest);
  if (manual != nullptr && manual->reason == ManualReason::DistributionOff) return true;
  const AddonWriteResult* failure = newest_failure(group, failures, latest);
  return failure != nullptr && failure->kind == Kind::ManualOnly &&
         failure->manual.reason == ManualReason::DistributionOff;
}

// Failures of other kinds, such as a failed download, give nothing here. The numeric code is
// passed on just for an unknown cause; a known cause has its word and gets code 0.
std::optional<AddonFailure> row_failure(const PackAddonGroup& group, const InstallFailureMap& failures,
                                        const LatestAnswer& latest) {
  const AddonWriteResult* failure = newest_failure(group, failures, latest);
  if (failure == nullptr || failure->kind != Kind::CouldNotWrite) return std::nullopt;
  const AddonWriteFailure& write = failure->failure;
  const std::int32_t code = write.cause == WriteFailureKind::Unknown ? write.code : 0;
  return AddonFailure{std::string(write_failure_word(write.cause)), code, write.kept};
}

// What one row is built from: the inputs, with the pack and the record indexed.
struct RowSources {
  const AddonRowInputs& in;
  const PackIndex& pack;
  const RecordIndex& record;
};

// The TOC of the group's first folder wins over the record, since it tells what is on disk now. An
// empty TOC version counts as none and falls through to the record, which is searched by project;
// a group without a project then has no version.
std::optional<std::string> installed_version(const RowSources& from, AddonFolderFacts& facts,
                                             const PackAddonGroup& group) {
  std::optional<std::string> text;
  if (!group.folders.empty()) {
    std::optional<std::string> toc = facts.version(group.folders.front());
    if (toc.has_value() && !toc->empty()) text = std::move(toc);
  }
  if (!text.has_value() && group.curseforge_project.has_value()) {
    const InstalledAddon* entry = from.record.first_with_project(*group.curseforge_project);
    if (entry != nullptr) text = entry->version;
  }
  if (!text.has_value()) return std::nullopt;
  return version_from_file_name(*text, group.folders);
}

// The folder's owner in the pack index decides, not the group itself, and one folder owned by an
// interface group is enough.
bool belongs_to_interface(const PackIndex& pack, const PackAddonGroup& group) {
  return std::any_of(group.folders.begin(), group.folders.end(), [&](const std::string& folder) {
    const PackAddonGroup* owner = pack.group_of_folder(folder);
    return owner != nullptr && owner->interface;
  });
}

AddonRow build_row(const RowSources& from, AddonFolderFacts& facts, const PackAddonGroup& group) {
  const AddonRowInputs& in = from.in;
  const bool chosen = addon_choice(in.choices, group.id).chosen;
  AddonRow row;
  row.key = group.id;
  row.name = group.title.has_value() ? *group.title : facts.title_or_folder(group.id);
  row.selected = chosen;
  // With no stored choices at all, no row is marked new.
  row.is_new = !in.choices.empty() && std::any_of(group.folders.begin(), group.folders.end(),
                                                  [&](const auto& f) { return addon_choice(in.choices, f).is_new; });

  AddonDiskState state =
      evaluate_installed_addon(group, chosen, facts, from.record, in.failures, in.latest, in.local_changes);
  const Updater updater = effective_updater(in.updaters, facts, group);
  // An unticked add-on is not shown as updated elsewhere, whoever its updater is. For a ticked one
  // the outside updater overrides the state just worked out from the disk.
  const bool outside = chosen && !updater.is_program();
  if (outside) state = AddonDiskState::InstalledOutside;
  // The state can be InstalledOutside from either step above. Only with a newest file known is
  // there something to hold the manager's copy against, so without one the state stands.
  if (state == AddonDiskState::InstalledOutside && latest_file_for_row(group, in.latest) != nullptr) {
    state = manager_claimed_state(state, group, in.latest, in.disk_addons);
  }
  row.status = addon_status(state);
  // This asks `outside`, not the final state: the manager's name stays even when
  // manager_claimed_state changed the status, and is left out when the evaluation alone said
  // InstalledOutside.
  if (outside) row.updated_by = updater_info(*updater.manager).name;
  if (chosen) {
    for (ManagerKind kind : able_managers(in.updaters, facts, group)) {
      row.able.emplace_back(manager_key(kind));
    }
  }
  row.installed_version = installed_version(from, facts, group);
  const InstallableFile* newest = latest_file_for_row(group, in.latest);
  if (newest != nullptr) {
    // A newest file without a version text leaves latest_version unset but still sets `beta`.
    if (newest->version.has_value()) row.latest_version = version_from_file_name(*newest->version, group.folders);
    row.beta = newest->beta;
  }
  row.has_page = group.curseforge_project.has_value();
  row.on_disk = facts.any_has_entries(group.folders);
  row.distribution_off = distribution_off(group, in.failures, in.latest);
  row.failure = row_failure(group, in.failures, in.latest);
  row.profile = from.pack.has_profile_for(group.folders);
  row.interface = belongs_to_interface(from.pack, group);
  return row;
}

}  // namespace

std::vector<AddonRow> build_addon_rows(const AddonRowInputs& inputs, AddonFolderFacts& facts) {
  // These hold an index made here when the caller brought none. They are declared outside the loop
  // because RowSources keeps references into them, and so that one index serves the whole list.
  std::optional<PackIndex> own_pack;
  std::optional<RecordIndex> own_record;
  const PackIndex& pack = inputs.pack_index != nullptr ? *inputs.pack_index : own_pack.emplace(inputs.pack);
  const RecordIndex& record = inputs.record_index != nullptr ? *inputs.record_index : own_record.emplace(inputs.record);
  const RowSources from{inputs, pack, record};
  std::vector<AddonRow> rows;
  rows.reserve(inputs.pack.groups.size());
  for (const PackAddonGroup& group : inputs.pack.groups) rows.push_back(build_row(from, facts, group));
  return rows;
}

}  // namespace brenmar
