/*
 * Turns a CreatorGame into the data the creator commands work on: the captures in its folder,
 * picked by position or by add-on name, and the saved pack of its flavor in the app-data folder.
 * Reading answers a missing folder with an empty or substitute value, while storing makes it an
 * error. The two capture lookups return pointers into the list the caller passes, so that list has
 * to outlive them.
 */
#include "creator/creator_game.h"

#include <algorithm>

#include "errors/error_code.h"
#include "pack/pack_file.h"

namespace brenmar {

std::int64_t creator_now_ms(const Core& core) {
  return core_now_ms(core);
}

std::vector<AccountCapture> capture_list(const CreatorGame& game) {
  if (!game.folder.has_value()) return {};
  return collect_account_captures(*game.folder, *game.flavor);
}

const CreatorCapture* capture_at(std::span<const AccountCapture> list, std::uint64_t position) {
  // The 64-bit position is compared before it is cast, so a huge value cannot shrink into a valid
  // index. With 2 captures, positions 0 and 1 are answered and 2 is already null.
  if (position >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(position)].capture;
}

const CreatorCapture* capture_holding(std::span<const AccountCapture> list, std::string_view addon) {
  for (const AccountCapture& account : list) {
    const auto& addons = account.capture.addons;
    if (std::find(addons.begin(), addons.end(), addon) != addons.end()) return &account.capture;
  }
  return nullptr;
}

TitleLookup game_titles(const CreatorGame& game) {
  return game.folder.has_value() ? toc_titles_of(*game.folder) : names_as_titles();
}

std::optional<std::filesystem::path> saved_pack_path(const Core& core, const GameFlavor& flavor) {
  if (!core.app_data_folder.has_value()) return std::nullopt;
  return pack_file_path(*core.app_data_folder, flavor);
}

std::optional<Pack> load_saved_pack(const Core& core, const GameFlavor& flavor) {
  if (!core.app_data_folder.has_value()) return std::nullopt;
  return read_saved_pack(*core.app_data_folder, flavor);
}

std::expected<void, CommandError> store_saved_pack(Core& core, const GameFlavor& flavor, const Pack& pack) {
  const auto path = saved_pack_path(core, flavor);
  if (!path.has_value()) return std::unexpected(command_error(ErrorCode::AppFolderFailed));
  auto written = write_pack_file(core.pack_file_locks, pack, *path);
  // The writer reports its failure as code text, so it passes through error_of_code to become the
  // error the commands answer with.
  if (!written.has_value()) return std::unexpected(error_of_code(written.error().code));
  return {};
}

std::vector<Pack> reference_packs(const std::optional<Pack>& saved, const std::optional<Pack>& newest) {
  std::vector<Pack> references;
  if (saved.has_value()) references.push_back(*saved);
  if (newest.has_value()) references.push_back(*newest);
  return references;
}

CommandError error_of_code(std::string_view code) {
  if (code == "invalid_request") return CommandError::invalid_request();
  if (code == "internal") return CommandError::internal();
  return error_message_for_code(code);
}

}  // namespace brenmar
