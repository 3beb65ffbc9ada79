/*
 * Sets, replaces or removes the CurseForge link of one add-on folder in the settings of the
 * flavor's family. Both operations read the captures and find the add-on among them, then gather
 * what the link rests on: a project lookup for a pasted address, or a fresh build whose conflicts
 * are searched. The settings are written as the last step, so a failure on the way returns before
 * anything is stored.
 */
#include "creator/creator_links.h"

#include <algorithm>
#include <array>

#include "creator/capture_build.h"
#include "curseforge/curseforge_link.h"
#include "curseforge/curseforge_requests.h"
#include "errors/error_code.h"
#include "settings/settings_accessors.h"

namespace brenmar {

namespace {

// The result points into `captures`, which is why both callers keep the list in a local variable.
// The folder is tested first because a game without one has an empty list, and the search would
// then answer "invalid_request" instead of "game_not_found".
std::expected<const CreatorCapture*, CommandError> find_addon_capture(std::span<const AccountCapture> captures,
                                                                      const CreatorGame& game, std::string_view addon) {
  if (!game.folder.has_value()) return std::unexpected(command_error(ErrorCode::GameNotFound));
  const CreatorCapture* capture = capture_holding(captures, addon);
  if (capture == nullptr) return std::unexpected(CommandError::invalid_request());
  return capture;
}

// Passing no link stands for removing the stored one, which is how settle_link_conflict gives up a
// link.
std::expected<void, CommandError> store_link(Core& core, const GameFlavor& flavor, std::string_view addon,
                                             const std::optional<ProjectLink>& link) {
  if (core.settings == nullptr) return std::unexpected(command_error(ErrorCode::SettingsFailed));
  if (!settings_set_link(*core.settings, flavor.family, addon, link)) {
    return std::unexpected(command_error(ErrorCode::SettingsFailed));
  }
  return {};
}

}  // namespace

CommandError link_failure_error(std::string_view failure) {
  constexpr std::array<std::string_view, 5> kPassedOn = {"link_not_wow", "link_not_found", "link_no_release",
                                                         "link_folder_missing", "link_distribution_off"};
  if (failure == "invalid_link") return command_error(ErrorCode::LinkInput);
  if (std::find(kPassedOn.begin(), kPassedOn.end(), failure) != kPassedOn.end()) {
    return error_message_for_code(failure);
  }
  return command_error(ErrorCode::CurseforgeUnreachable);
}

std::expected<void, CommandError> link_capture_addon(Core& core, const CreatorGame& game, std::string_view addon,
                                                     std::string_view link) {
  const std::vector<AccountCapture> captures = capture_list(game);
  if (auto found = find_addon_capture(captures, game, addon); !found) return std::unexpected(found.error());
  const std::optional<CurseForgeLink> parsed = parse_curseforge_link(link);
  if (!parsed.has_value()) return std::unexpected(command_error(ErrorCode::LinkInput));
  auto project = link_curseforge_project(core.session, *game.flavor, addon, *parsed);
  if (!project.has_value()) return std::unexpected(link_failure_error(project.error()));
  return store_link(core, *game.flavor, addon, ProjectLink{std::string(addon), *project, std::nullopt});
}

std::expected<void, CommandError> settle_link_conflict(Core& core, const CreatorGame& game, std::string_view addon,
                                                       bool keep_link) {
  const std::vector<AccountCapture> captures = capture_list(game);
  auto capture = find_addon_capture(captures, game, addon);
  if (!capture.has_value()) return std::unexpected(capture.error());
  const std::vector<Pack> references = reference_packs(load_saved_pack(core, *game.flavor));
  auto build = build_pack_from_capture(core, *game.folder, **capture, references, true);
  if (!build.has_value()) return std::unexpected(command_error(ErrorCode::CurseforgeUnreachable));
  // The conflict is looked up in the build just made and not taken from the caller, so one that
  // has gone since it was shown is refused and not settled with outdated projects.
  const auto conflict = std::find_if(build->conflicts.begin(), build->conflicts.end(),
                                     [&](const LinkConflict& c) { return c.folder == addon; });
  if (conflict == build->conflicts.end()) return std::unexpected(CommandError::invalid_request());
  if (!keep_link) return store_link(core, *game.flavor, addon, std::nullopt);
  // Both sides of the conflict are stored. If the link names project 10 and the check found 20,
  // the new link holds 10 as its project and 20 as the one it was kept over.
  return store_link(core, *game.flavor, addon, ProjectLink{std::string(addon), conflict->linked, conflict->found});
}

}  // namespace brenmar
