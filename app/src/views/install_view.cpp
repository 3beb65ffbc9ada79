/*
 * Turns the status gathered for one game into the reply of the Install tab. make_install_view
 * derives the two words first, the screen word through a chain of early returns and the own
 * add-on's word from its freshness, and then moves the remaining members across. The other public
 * functions stand alone: they pick out rows that failed, work out a download's percent and
 * describe a manager. Nothing here keeps state between calls.
 */
#include "views/install_view.h"

#include <algorithm>
#include <utility>

namespace brenmar {

namespace {

// Without a pack the answer is false, so callers need no check of their own. With selected_only
// false the selection is ignored and the status test alone decides.
bool any_row(const InstallStatus& status, bool selected_only, bool (*test)(AddonStatus)) {
  if (!status.pack) return false;
  return std::any_of(status.pack->addons.begin(), status.pack->addons.end(),
                     [&](const AddonRow& row) { return (row.selected || !selected_only) && test(row.status); });
}

bool is_to_do(AddonStatus s) {
  return s == AddonStatus::UpdateAvailable || s == AddonStatus::WillRemove || s == AddonStatus::Missing;
}

bool is_manual(AddonStatus s) {
  return s == AddonStatus::ManualInstall;
}

bool is_outside_behind(AddonStatus s) {
  return s == AddonStatus::OutsideBehind;
}

}  // namespace

InstallState install_state_of(const InstallStatus& status) {
  using Kind = OwnAddonState::Kind;
  const OwnAddonState& own = status.own_state;
  if (!status.found) return InstallState::NotFound;
  if (status.update_needed) return InstallState::UpdateNeeded;
  if (!status.pack) return InstallState::NoPack;
  if (own.kind == Kind::NotOurs) return InstallState::NotOurs;
  if (own.kind == Kind::Unreadable) return InstallState::NotFound;
  // Freshness defaults to NotInstalled, so it may be read only when the kind is Checked. Without
  // this guard an add-on that was not checked would give ReadyInstall; with it, NotChecked falls
  // through to the rules on rows.
  const bool checked = own.kind == Kind::Checked;
  if (checked && own.freshness == OwnAddonFreshness::NotInstalled) return InstallState::ReadyInstall;
  if ((checked && own.freshness == OwnAddonFreshness::ToWrite) || status.new_setup || any_row(status, true, is_to_do)) {
    return status.automatic ? InstallState::UpdateReady : InstallState::UpdateAvailable;
  }
  // Reached only when nothing is left to write: a selected Missing row beside a failed one has
  // already returned UpdateAvailable or UpdateReady.
  if (status.record_kept_aside || any_row(status, true, is_failure_status)) return InstallState::InstallFailed;
  if (any_row(status, true, is_manual)) return InstallState::ManualAddons;
  if (any_row(status, false, is_outside_behind)) return InstallState::OutsideUpdates;
  return InstallState::UpToDate;
}

OwnAddonWord own_addon_word_of(const OwnAddonState& state, bool needs_app) {
  OwnAddonWord word = OwnAddonWord::Installed;
  if (state.kind == OwnAddonState::Kind::Checked) {
    switch (state.freshness) {
      case OwnAddonFreshness::NotInstalled:
        word = OwnAddonWord::Missing;
        break;
      case OwnAddonFreshness::Current:
        word = OwnAddonWord::UpToDate;
        break;
      case OwnAddonFreshness::ToWrite:
        word = OwnAddonWord::UpdateAvailable;
        break;
      case OwnAddonFreshness::InstalledNewer:
        word = OwnAddonWord::Newer;
        break;
    }
  }
  // With needs_app, Current becomes NeedsApp, while ToWrite stays UpdateAvailable.
  if (needs_app && word != OwnAddonWord::UpdateAvailable) word = OwnAddonWord::NeedsApp;
  return word;
}

InstallView make_install_view(InstallStatus status) {
  InstallView view;
  // Both words must be taken before the moves below. Once the pack is moved out, its row list is
  // empty, and the rules on rows would find nothing to report.
  view.state = install_state_of(status);
  view.brenmar = own_addon_word_of(status.own_state, status.needs_app);
  view.game = std::move(status.game);
  view.pack = std::move(status.pack);
  view.installed_at = status.installed_at;
  view.updater = std::move(status.updater);
  view.updaters = std::move(status.updaters);
  view.progress = std::move(status.progress);
  view.release = status.release;
  view.checked_at = status.checked_at;
  view.drive = std::move(status.drive);
  view.automatic = status.automatic;
  view.brenmar_version = status.brenmar_version;
  view.brenmar_build = status.brenmar_build;
  view.to_load = std::move(status.to_load);
  view.apply = status.apply;
  view.game_open = status.game_open;
  view.unchecked = status.unchecked;
  view.setup = false;
  view.new_setup = status.new_setup;
  view.record_kept_aside = status.record_kept_aside;
  return view;
}

std::vector<TakeOverFailure> take_over_failures(std::span<const AddonRow> rows, std::span<const std::string> keys) {
  std::vector<TakeOverFailure> out;
  // A key without a row is skipped, and a key given twice gives two entries.
  for (const std::string& key : keys) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const AddonRow& r) { return r.key == key; });
    if (row == rows.end()) continue;
    if (row->failure || is_failure_status(row->status)) out.push_back({row->name, row->status, row->failure});
  }
  return out;
}

std::optional<std::uint8_t> progress_percent(std::uint64_t bytes_done, std::uint64_t bytes_total) {
  if (bytes_total == 0) return std::nullopt;
  // 128 bits hold any 64-bit count times 100.
  __extension__ using Wide = unsigned __int128;
  // The cap keeps the quotient within 0 to 100, so the cast to 8 bits loses nothing. For example 2
  // of 3 bytes give 200 / 3 = 66, and 5 of 3 count as 3 of 3 and give 100.
  const Wide done = std::min(bytes_done, bytes_total);
  return static_cast<std::uint8_t>(done * 100 / bytes_total);
}

UpdaterInfo updater_info(ManagerKind kind) {
  // CurseForge and WowUpCf keep these values as they are; the other cases overwrite only what
  // differs.
  UpdaterInfo info{std::string(manager_key(kind)), std::string(manager_program_name(kind)), "CurseForge", true};
  switch (kind) {
    case ManagerKind::CurseForge:
    case ManagerKind::WowUpCf:
      break;
    case ManagerKind::Wago:
      info.name = "Wago";
      info.site = "Wago";
      info.confirmed = false;
      break;
    case ManagerKind::WowUp:
      info.site = "Wago";
      break;
  }
  return info;
}

}  // namespace brenmar
