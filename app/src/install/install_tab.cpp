/*
 * Answers what the Install tab asks for: its view, a tick changed, a page or folder opened, and
 * the icons. View requests refresh the plan and then assemble the view from Core and disk;
 * resuming goes on to a full run when an update is ready. Requests about one add-on find its group
 * by key in the current plan, so without a plan they are refused, except for the main add-on's
 * folder. Core's locks are taken briefly, on copies or single lookups, and the icon cache's is
 * free during a fetch.
 */
#include "install/install_tab.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <variant>

#include "addons/toc_stamp.h"
#include "curseforge/curseforge_link.h"
#include "curseforge/curseforge_requests.h"
#include "errors/error_code.h"
#include "game/toc.h"
#include "install/addon_choices.h"
#include "install/install_inputs.h"
#include "install/install_one.h"
#include "install/install_plan_refresh.h"
#include "install/install_plan_view.h"
#include "install/install_run.h"

namespace brenmar {
namespace {

// The page kept for a project: the manual-only answer's, or that of a manual-only
// refusal recorded for its newest file.
std::optional<std::string> kept_page(Core& core, std::uint64_t project) {
  // An absent page sends open_addon_page to the project's general address. Working on a copy means
  // the lock on the answers is not held while the failures are locked.
  const LatestAnswer latest = core.curseforge_latest.copy();
  const auto found = latest.find(project);
  if (found == latest.end()) return std::nullopt;
  if (const ManualOnly* manual = std::get_if<ManualOnly>(&found->second)) return manual->page;
  // Relies on an answer that is not ManualOnly being an InstallableFile; std::get would throw on a
  // third kind. The file then picks the failure, so a refusal recorded for an older file gives no
  // page.
  const std::uint64_t file = std::get<InstallableFile>(found->second).file;
  auto failures = core.install_failures.lock();
  const auto failure = failures->find({project, file});
  if (failure == failures->end() || failure->second.kind != AddonWriteResult::Kind::ManualOnly) return std::nullopt;
  return failure->second.manual.page;
}

}  // namespace

std::expected<InstallView, CommandError> refresh_install_view(Core& core, bool force) {
  // A check the player asks for reads the game folder afresh as well: it may have
  // changed where no watch sees.
  if (force) core.game_folder_reads.lock()->forget();
  const auto refreshed = refresh_plan(core, force);
  InstallStatus status = build_install_plan_view(core);
  // A failed refresh is reported only when the game was found and there is no pack to show. With
  // an earlier pack still kept, or with no game folder, the view itself has something to tell and
  // is returned despite the failure.
  if (!refreshed.has_value() && status.found && !status.pack.has_value()) {
    return std::unexpected(refreshed.error());
  }
  return make_install_view(std::move(status));
}

// Renews the record of add-ons on disk for the kept plan's pack; with no plan there is no pack to
// look for, and nothing happens.
void rescan_install_view(Core& core) {
  const std::optional<PlanSnapshot> snapshot = core.plan_snapshot.copy();
  if (!snapshot.has_value()) return;
  rescan_disk_addons(core, selected_flavor(core), snapshot->pack);
}

std::expected<InstallView, CommandError> read_install_state(Core& core, bool rescan) {
  // The disk is looked at again before the view is assembled, and the kept folder reads are
  // dropped so that the view does not repeat old ones. The plan refresh stays unforced.
  if (rescan) {
    rescan_install_view(core);
    core.game_folder_reads.lock()->forget();
  }
  return refresh_install_view(core, false);
}

std::expected<InstallView, CommandError> resume_install(Core& core) {
  auto view = refresh_install_view(core, false);
  // A failure or another state, such as UpToDate, is handed back as it is and nothing is
  // installed. The install lock is not held yet, so the run that follows checks the plan again for
  // itself.
  if (!view.has_value() || view->state != InstallState::UpdateReady) return view;
  return install_all_addons(core);
}

// A missing plan and an unknown key are told apart: the first answers NothingToInstall, the second
// an invalid request. The view is built after the choice is stored, so it shows the new tick.
std::expected<InstallView, CommandError> select_addon(Core& core, std::string_view key, bool selected) {
  const std::optional<PlanSnapshot> snapshot = current_plan_snapshot(core);
  if (!snapshot.has_value()) return std::unexpected(command_error(ErrorCode::NothingToInstall));
  const PackAddonGroup* group = pack_group_by_key(snapshot->pack, key);
  if (group == nullptr) return std::unexpected(CommandError::invalid_request());
  const auto stored = set_addon_chosen(core, selected_flavor(core), snapshot->pack, *group, selected);
  if (!stored.has_value()) return std::unexpected(stored.error());
  return current_install_view(core);
}

std::expected<void, CommandError> open_addon_page(Core& core, std::string_view key) {
  const std::optional<PlanSnapshot> snapshot = current_plan_snapshot(core);
  // `group` points into `snapshot`, which must therefore live to the end of the function. No plan
  // and an unknown key both end as an invalid request.
  const PackAddonGroup* group = snapshot.has_value() ? pack_group_by_key(snapshot->pack, key) : nullptr;
  if (group == nullptr) return std::unexpected(CommandError::invalid_request());
  if (!group->curseforge_project.has_value()) return std::unexpected(command_error(ErrorCode::LinkUnavailable));
  const std::uint64_t project = *group->curseforge_project;
  const std::string page = kept_page(core, project).value_or(curseforge_project_url(project));
  if (!core.opener->open_web_link(page).has_value()) return std::unexpected(command_error(ErrorCode::LinkUnavailable));
  return {};
}

std::expected<void, CommandError> open_addon_folder(Core& core, std::string_view key) {
  const std::optional<std::filesystem::path> game_folder = game_folder_of(core, selected_flavor(core));
  if (!game_folder.has_value()) return std::unexpected(command_error(ErrorCode::GameNotFound));
  const std::filesystem::path addons = game_addons_folder(*game_folder);
  std::optional<std::string> folder;
  // The main add-on is not looked up in the pack, so its folder can be opened before a plan
  // exists. Whether it is there is left to the opener.
  if (key == kMainAddon.key) {
    folder = std::string(kMainAddon.folder);
  } else {
    const std::optional<PlanSnapshot> snapshot = current_plan_snapshot(core);
    const PackAddonGroup* group = snapshot.has_value() ? pack_group_by_key(snapshot->pack, key) : nullptr;
    if (group == nullptr) return std::unexpected(CommandError::invalid_request());
    // The first folder with entries is opened, in the group's order: of A, B and C with A missing,
    // B. If none has entries, `folder` stays unset and the answer is FolderGone, the same as when
    // opening fails.
    const auto present = std::find_if(group->folders.begin(), group->folders.end(),
                                      [&](const std::string& name) { return addon_folder_has_entries(addons, name); });
    if (present != group->folders.end()) folder = *present;
  }
  if (!folder.has_value() || !core.opener->open_folder(addons / *folder).has_value()) {
    return std::unexpected(command_error(ErrorCode::FolderGone));
  }
  return {};
}

AddonIcons addon_icons(Core& core) {
  AddonIcons icons;
  const std::optional<PlanSnapshot> snapshot = current_plan_snapshot(core);
  if (!snapshot.has_value()) return icons;
  for (const PackAddonGroup& group : snapshot->pack.groups) {
    if (!group.curseforge_project.has_value()) continue;
    const std::uint64_t project = *group.curseforge_project;
    // Two levels of absence: the outer one means the project is not in the cache, the inner one
    // that it was asked for and has no icon to show.
    std::optional<std::optional<std::string>> known;
    {
      auto cache = core.icon_cache.lock();
      const auto found = cache->find(project);
      if (found != cache->end()) known = found->second;
    }
    // The fetch runs with the cache unlocked, so other users of the cache do not wait for it. Two
    // callers may then fetch the same icon; the later result replaces the earlier.
    if (!known.has_value()) {
      known = fetch_curseforge_icon(core.session, project);
      // An empty result is stored as well, so the project is not fetched again on the next call.
      // The cache gets a copy, because `known` is moved from below.
      core.icon_cache.lock()->insert_or_assign(project, *known);
    }
    // A project without an icon is left out of the list, so the result can be shorter than the
    // pack.
    if (!known->has_value()) continue;
    icons.emplace_back(group.id, std::move(**known));
  }
  return icons;
}

}  // namespace brenmar
