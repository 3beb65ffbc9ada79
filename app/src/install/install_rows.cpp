#include "install/install_rows.h"

#include <algorithm>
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

const AddonWriteResult* newest_failure(const PackAddonGroup& group, const InstallFailureMap& failures,
                                       const LatestAnswer& latest) {
  const InstallableFile* newest = latest_file_for_row(group, latest);
  if (newest == nullptr) return nullptr;
  auto found = failures.find({*group.curseforge_project, newest->file});
  return found == failures.end() ? nullptr : &found->second;
}

bool distribution_off(const PackAddonGroup& group, const InstallFailureMap& failures, const LatestAnswer& latest) {
  const ManualOnly* manual = manual_entry_for_row(group, latest);
  if (manual != nullptr && manual->reason == ManualReason::DistributionOff) return true;
  const AddonWriteResult* failure = newest_failure(group, failures, latest);
  return failure != nullptr && failure->kind == Kind::ManualOnly &&
         failure->manual.reason == ManualReason::DistributionOff;
}

std::optional<AddonFailure> row_failure(const PackAddonGroup& group, const InstallFailureMap& failures,
                                        const LatestAnswer& latest) {
  const AddonWriteResult* failure = newest_failure(group, failures, latest);
  if (failure == nullptr || failure->kind != Kind::CouldNotWrite) return std::nullopt;
  const AddonWriteFailure& write = failure->failure;
  const std::int32_t code = write.cause == WriteFailureKind::Unknown ? write.code : 0;
  return AddonFailure{std::string(write_failure_word(write.cause)), code, write.kept};
}

std::optional<std::string> installed_version(const AddonRowInputs& in, AddonFolderFacts& facts,
                                             const PackAddonGroup& group) {
  std::optional<std::string> text;
  if (!group.folders.empty()) {
    std::optional<std::string> toc = facts.version(group.folders.front());
    if (toc.has_value() && !toc->empty()) text = std::move(toc);
  }
  if (!text.has_value() && group.curseforge_project.has_value()) {
    const InstalledAddon* entry = find_installed_entry(in.record, *group.curseforge_project);
    if (entry != nullptr) text = entry->version;
  }
  if (!text.has_value()) return std::nullopt;
  return version_from_file_name(*text, group.folders);
}

bool has_profile(const Pack& pack, const PackAddonGroup& group) {
  return std::any_of(pack.profiles.begin(), pack.profiles.end(), [&](const PackProfile& profile) {
    return std::find(group.folders.begin(), group.folders.end(), profile.addon) != group.folders.end();
  });
}

bool belongs_to_interface(const Pack& pack, const PackAddonGroup& group) {
  return std::any_of(group.folders.begin(), group.folders.end(), [&](const std::string& folder) {
    const PackAddonGroup* owner = find_addon_in_pack(pack, folder);
    return owner != nullptr && owner->interface;
  });
}

AddonRow build_row(const AddonRowInputs& in, AddonFolderFacts& facts, const PackAddonGroup& group) {
  const bool chosen = addon_choice(in.choices, group.id).chosen;
  AddonRow row;
  row.key = group.id;
  row.name = group.title.has_value() ? *group.title : facts.title_or_folder(group.id);
  row.selected = chosen;
  row.is_new = !in.choices.empty() && std::any_of(group.folders.begin(), group.folders.end(),
                                                  [&](const auto& f) { return addon_choice(in.choices, f).is_new; });

  AddonDiskState state =
      evaluate_installed_addon(group, chosen, facts, in.record, in.failures, in.latest, in.local_changes);
  const Updater updater = effective_updater(in.updaters, facts, group);
  const bool outside = chosen && !updater.is_program();
  if (outside) state = AddonDiskState::InstalledOutside;
  if (state == AddonDiskState::InstalledOutside && latest_file_for_row(group, in.latest) != nullptr) {
    state = manager_claimed_state(state, group, in.latest, in.disk_addons);
  }
  row.status = addon_status(state);
  if (outside) row.updated_by = updater_info(*updater.manager).name;
  if (chosen) {
    for (ManagerKind kind : able_managers(in.updaters, facts, group)) {
      row.able.emplace_back(manager_key(kind));
    }
  }
  row.installed_version = installed_version(in, facts, group);
  const InstallableFile* newest = latest_file_for_row(group, in.latest);
  if (newest != nullptr) {
    if (newest->version.has_value()) row.latest_version = version_from_file_name(*newest->version, group.folders);
    row.beta = newest->beta;
  }
  row.has_page = group.curseforge_project.has_value();
  row.on_disk = facts.any_has_entries(group.folders);
  row.distribution_off = distribution_off(group, in.failures, in.latest);
  row.failure = row_failure(group, in.failures, in.latest);
  row.profile = has_profile(in.pack, group);
  row.interface = belongs_to_interface(in.pack, group);
  return row;
}

}  // namespace

std::vector<AddonRow> build_addon_rows(const AddonRowInputs& inputs, AddonFolderFacts& facts) {
  std::vector<AddonRow> rows;
  rows.reserve(inputs.pack.groups.size());
  for (const PackAddonGroup& group : inputs.pack.groups) rows.push_back(build_row(inputs, facts, group));
  return rows;
}

}  // namespace brenmar
