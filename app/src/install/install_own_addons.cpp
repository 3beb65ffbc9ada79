/*
 * Compares what the game folder holds with the builds and the pack text on offer, and stages
 * folders only where they differ. The main and data add-ons share one path: download if needed,
 * stage both, then hand all staged folders to a single move. The creator add-on follows separately
 * through install_own_addon, which makes the same decision for one add-on. Download, verification
 * and folder failures all leave as a CommandError, and a successful answer of false means nothing
 * had to be written.
 */
#include "install/install_own_addons.h"

#include <algorithm>
#include <string>
#include <vector>

#include "addons/data_addon.h"
#include "addons/staging_cleanup.h"
#include "errors/error_code.h"
#include "install/install_inputs.h"
#include "install/install_progress.h"
#include "lua_data/pack_lua.h"

namespace brenmar {
namespace {

CommandError code_error(std::string_view code) {
  return error_message_for_code(code);
}

// Only the Folder kind goes on to read failure.folder; the two download kinds answer with a fixed
// code and leave that field unread.
CommandError own_build_error(const OwnBuildFailure& failure) {
  switch (failure.kind) {
    case OwnBuildFailure::Kind::DownloadFailed:
      return command_error(ErrorCode::CatalogUnreachable);
    case OwnBuildFailure::Kind::NotVerified:
      return command_error(ErrorCode::DownloadRefused);
    case OwnBuildFailure::Kind::Folder:
      break;
  }
  return code_error(folder_error_code(failure.folder));
}

// The returned function keeps a reference to core, so it must not be kept longer than core lives.
FileFetch own_build_fetch(Core& core) {
  return [&core](std::string_view id, ByteSink& sink) { return download_own_build(core.session, id, sink); };
}

// Writes the main add-on (from its build when it is missing, older or of another
// environment, else with the pack's Pack.lua when it differs) and the data add-on that
// goes beside it, moved in as one step. True when something was written.
std::expected<bool, CommandError> write_main_and_data(Core& core, GameFolderHandle& game, const PlanSnapshot& snapshot,
                                                      const std::string& text) {
  const std::filesystem::path& game_folder = game.path();
  const FileNameRules& rules = core.session.file_name_rules();
  FileOps& ops = *core.file_ops;
  // The result has two layers: the outer one fails when the add-on's state cannot be read, the
  // inner one is empty when the add-on is missing. A failed read ends here, since treating it as
  // missing would start an install over a folder of unknown content.
  const auto stamp = read_toc_fields(game_folder, kMainAddon, rules);
  if (!stamp.has_value()) return std::unexpected(code_error(folder_error_code(stamp.error())));
  const OwnBuild* build = find_build_by_key(snapshot.own_builds, kMainAddon.key);
  if (build == nullptr) {
    if (!stamp->has_value()) return std::unexpected(command_error(ErrorCode::NotAvailable));
    return false;  // no Pack.lua and no data add-on without a build offered
  }
  const std::int64_t now = core_now_ms(core);
  // A missing stamp has to be tested first, because the comparisons dereference it. The same holds
  // for the next condition, where !from_build guarantees that a stamp exists. A build brings its
  // Pack.lua along, so the separate rewrite is considered only when no build is taken.
  const bool from_build = !stamp->has_value() || stamp_needs_update(**stamp, build->build, build->environment);
  const bool new_pack_lua = !from_build && !pack_lua_is_current((**stamp).folder, text, rules);
  // The data add-on alone can keep the work going: with a current main add-on and an equal
  // Pack.lua but different data, both flags are false and only the data folder gets staged.
  if (!from_build && !new_pack_lua && data_addon_matches(game_folder, text, rules)) return false;

  // Both are filled exactly when from_build is true, and they live outside the block because
  // stage_own_build needs them again further down.
  std::optional<ArchiveInstallContext> context;
  std::optional<DownloadedFile> archive;
  if (from_build) {
    if (!core.app_data_folder.has_value()) return std::unexpected(command_error(ErrorCode::AppFolderFailed));
    context.emplace(ArchiveInstallContext{game, *core.app_data_folder / "staging", rules, ops, now});
    // The download comes before prepare_own_staging, so a failed download returns before that
    // staging is set up.
    auto downloaded = download_own_build_file(*context, *build, own_build_fetch(core));
    if (!downloaded.has_value()) return std::unexpected(own_build_error(downloaded.error()));
    archive = std::move(*downloaded);
  }
  auto own = prepare_own_staging(game, rules, ops);
  if (!own.has_value()) return std::unexpected(code_error(folder_error_code(own.error())));
  // Declared ahead of the staging steps so that its scope covers the early returns below as well
  // as the end of the move.
  const StagingCleanup cleanup(ops, game_folder, own->staging);
  std::vector<StagedOwnAddon> staged;
  // The data add-on is staged against the main add-on as it will be after the move: the staged
  // copy if there is one, else the installed folder. The path stays empty only for a missing main
  // add-on, and then from_build is true and fills it in.
  std::filesystem::path main_folder = stamp->has_value() ? (**stamp).folder : std::filesystem::path();
  if (from_build) {
    auto main = stage_own_build(*context, kMainAddon, *build, *archive, text, own->opened);
    if (!main.has_value()) return std::unexpected(own_build_error(main.error()));
    main_folder = main->staged;
    staged.push_back(std::move(*main));
  } else if (new_pack_lua) {
    auto main = stage_main_pack_lua(game_folder, text, own->opened, rules, ops);
    if (!main.has_value()) return std::unexpected(code_error(folder_error_code(main.error())));
    main_folder = main->staged;
    staged.push_back(std::move(*main));
  }
  auto data = stage_data_addon(game_folder, main_folder, text, own->opened, rules, ops);
  if (!data.has_value()) return std::unexpected(code_error(folder_error_code(data.error())));
  if (data->has_value()) staged.push_back(std::move(**data));
  if (staged.empty()) return false;
  if (auto moved = install_own_folders(game, staged, rules, ops, now); !moved.has_value()) {
    return std::unexpected(code_error(folder_error_code(moved.error())));
  }
  return true;
}

}  // namespace

// An empty pack_lua means the file is not compared at all. When a build is installed the text goes
// along with it, so one call does either the install or the rewrite, not both.
std::expected<bool, CommandError> install_own_addon(Core& core, GameFolderHandle& game, const OwnAddon& addon,
                                                    std::span<const OwnBuild> builds,
                                                    std::optional<std::string_view> pack_lua) {
  const std::filesystem::path& game_folder = game.path();
  const FileNameRules& rules = core.session.file_name_rules();
  const auto stamp = read_toc_fields(game_folder, addon, rules);
  if (!stamp.has_value()) return std::unexpected(code_error(folder_error_code(stamp.error())));
  const std::int64_t now = core_now_ms(core);
  const OwnBuild* build = find_build_by_key(builds, addon.key);
  if (build != nullptr && (!stamp->has_value() || stamp_needs_update(**stamp, build->build, build->environment))) {
    if (!core.app_data_folder.has_value()) return std::unexpected(command_error(ErrorCode::AppFolderFailed));
    const ArchiveInstallContext context{game, *core.app_data_folder / "staging", rules, *core.file_ops, now};
    const auto installed = install_own_build(context, addon, *build, pack_lua, own_build_fetch(core));
    if (installed.has_value()) return true;
    return std::unexpected(own_build_error(installed.error()));
  }
  // Past this check the stamp holds a value: a missing add-on either took the build branch above
  // or returned NotAvailable here. The Pack.lua comparison below depends on that.
  if (build == nullptr && !stamp->has_value()) return std::unexpected(command_error(ErrorCode::NotAvailable));
  // The rewrite call takes no add-on argument and works on the main add-on, so callers must pass
  // pack_lua only together with kMainAddon.
  if (pack_lua.has_value() && !pack_lua_is_current((**stamp).folder, *pack_lua, rules)) {
    const auto rewritten = update_main_addon_pack_lua(game, *pack_lua, rules, *core.file_ops, now);
    if (!rewritten.has_value()) return std::unexpected(code_error(folder_error_code(rewritten.error())));
    return true;
  }
  return false;
}

// The creator add-on comes last, so an error from it can follow a main add-on that was already
// written; an error therefore does not mean that the game folder is unchanged.
std::expected<bool, CommandError> write_own_addons(Core& core, GameFolderHandle& game, const PlanSnapshot& snapshot) {
  const std::filesystem::path& game_folder = game.path();
  const FileNameRules& rules = core.session.file_name_rules();
  const auto main_stamp = read_toc_fields(game_folder, kMainAddon, rules);
  // A failed read counts as not updating here; write_main_and_data reads the stamp again and
  // reports the failure.
  const bool updating = main_stamp.has_value() && main_stamp->has_value();
  ProgressSlotClear clear_progress(core);
  set_progress(core, InstallProgressState{std::string(kMainAddon.key), 0, 1, 0, 0, updating});

  const auto main = write_main_and_data(core, game, snapshot, pack_lua_data(snapshot.pack));
  if (!main.has_value()) return std::unexpected(main.error());
  bool changed = *main;
  const bool admin = core.session.session_snapshot().role == AccountRole::Admin;
  // The build is looked up first because install_own_addon answers NotAvailable for a missing
  // add-on without a build, which would fail the whole step for an admin who has merely not been
  // offered one.
  if (admin && find_build_by_key(snapshot.own_builds, kCreatorAddon.key) != nullptr) {
    const auto creator = install_own_addon(core, game, kCreatorAddon, snapshot.own_builds, std::nullopt);
    // A folder that is not the program's own ("not_ours") is passed over and the main result
    // stands; other failures end the step.
    if (creator.has_value()) {
      changed = changed || *creator;
    } else if (creator.error().code() != "not_ours") {
      return std::unexpected(creator.error());
    }
  }
  return changed;
}

}  // namespace brenmar
