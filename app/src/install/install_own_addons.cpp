#include "install/install_own_addons.h"

#include <algorithm>
#include <string>

#include "addons/data_addon.h"
#include "errors/error_code.h"
#include "install/install_inputs.h"
#include "install/install_progress.h"
#include "lua_data/pack_lua.h"

namespace brenmar {
namespace {

CommandError code_error(std::string_view code) {
  return error_message_for_code(code);
}

}  // namespace

std::expected<bool, CommandError> install_own_addon(Core& core, const std::filesystem::path& game_folder,
                                                    const OwnAddon& addon, std::span<const OwnBuild> builds,
                                                    std::optional<std::string_view> pack_lua) {
  const FileNameRules& rules = core.session.file_name_rules();
  const auto stamp = read_toc_fields(game_folder, addon, rules);
  if (!stamp.has_value()) return std::unexpected(code_error(folder_error_code(stamp.error())));
  const std::int64_t now = core_now_ms(core);
  const OwnBuild* build = find_build_by_key(builds, addon.key);
  if (build != nullptr && (!stamp->has_value() || stamp_needs_update(**stamp, build->build, build->environment))) {
    if (!core.app_data_folder.has_value()) return std::unexpected(command_error(ErrorCode::AppFolderFailed));
    const ArchiveInstallContext context{game_folder, *core.app_data_folder / "staging", rules, *core.file_ops, now};
    const FileFetch fetch = [&core](std::string_view id, ByteSink& sink) {
      return download_own_build(core.session, id, sink);
    };
    const auto installed = install_own_build(context, addon, *build, pack_lua, fetch);
    if (installed.has_value()) return true;
    switch (installed.error().kind) {
      case OwnBuildFailure::Kind::DownloadFailed:
        return std::unexpected(command_error(ErrorCode::CatalogUnreachable));
      case OwnBuildFailure::Kind::NotVerified:
        return std::unexpected(command_error(ErrorCode::DownloadRefused));
      case OwnBuildFailure::Kind::Folder:
        break;
    }
    return std::unexpected(code_error(folder_error_code(installed.error().folder)));
  }
  if (build == nullptr && !stamp->has_value()) return std::unexpected(command_error(ErrorCode::NotAvailable));
  if (pack_lua.has_value() &&
      !pack_lua_is_current(game_addons_folder(game_folder) / std::string(addon.folder), *pack_lua, rules)) {
    const auto rewritten = update_main_addon_pack_lua(game_folder, *pack_lua, rules, *core.file_ops, now);
    if (!rewritten.has_value()) return std::unexpected(code_error(folder_error_code(rewritten.error())));
    return true;
  }
  return false;
}

std::expected<bool, CommandError> write_own_addons(Core& core, const std::filesystem::path& game_folder,
                                                   const PlanSnapshot& snapshot) {
  const FileNameRules& rules = core.session.file_name_rules();
  const auto main_stamp = read_toc_fields(game_folder, kMainAddon, rules);
  const bool updating = main_stamp.has_value() && main_stamp->has_value();
  ProgressSlotClear clear_progress(core);
  set_progress(core, InstallProgressState{std::string(kMainAddon.key), 0, 1, 0, 0, updating});

  const std::string text = pack_lua_data(snapshot.pack);
  const bool main_offered = find_build_by_key(snapshot.own_builds, kMainAddon.key) != nullptr;
  const auto main = install_own_addon(core, game_folder, kMainAddon, snapshot.own_builds,
                                      main_offered ? std::optional<std::string_view>(text) : std::nullopt);
  if (!main.has_value()) return std::unexpected(main.error());
  bool changed = *main;
  if (main_offered) {
    const auto data = write_data_addon(game_folder, text, rules, *core.file_ops, core_now_ms(core));
    if (!data.has_value()) return std::unexpected(code_error(folder_error_code(data.error())));
    changed = changed || *data;
  }
  const bool admin = core.session.session_snapshot().role == AccountRole::Admin;
  if (admin && find_build_by_key(snapshot.own_builds, kCreatorAddon.key) != nullptr) {
    const auto creator = install_own_addon(core, game_folder, kCreatorAddon, snapshot.own_builds, std::nullopt);
    if (creator.has_value()) {
      changed = changed || *creator;
    } else if (creator.error().code() != "not_ours") {
      return std::unexpected(creator.error());
    }
  }
  return changed;
}

}  // namespace brenmar
