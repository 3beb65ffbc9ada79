/*
 * Saves and loads one pack per flavor family. A save turns the pack into canonical text, checks
 * its size, reads it back, and only then takes the path's mutex and replaces the file. A load ends
 * in the same reader but drops the reason for a refusal. The leftover sweep relies on temporary
 * names starting exactly as the save builds them.
 */
#include "pack/pack_file.h"

#include "files/files.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"

namespace brenmar {
namespace {

std::filesystem::path packs_folder(const std::filesystem::path& app_data_folder) {
  return app_data_folder / "packs";
}

// The target's name with its extension replaced by "json.part".
std::string temp_prefix_for(const std::filesystem::path& path) {
  // "retail.json" gives "retail.json.part", the same prefix that remove_pack_file_leftovers builds
  // from the family; changing one without the other would leave stale files behind.
  return std::filesystem::path(path.filename()).replace_extension("json.part").string();
}

}  // namespace

std::filesystem::path pack_file_path(const std::filesystem::path& app_data_folder, const GameFlavor& flavor) {
  return packs_folder(app_data_folder) / (std::string(flavor.family) + ".json");
}

std::optional<Pack> read_pack_file(const std::filesystem::path& path) {
  auto text = read_file_limited(path, kPackDocumentBytes + 1);
  if (!text) return std::nullopt;
  auto pack = read_pack_document(*text);
  if (!pack) return std::nullopt;
  return std::move(*pack);
}

std::optional<Pack> read_saved_pack(const std::filesystem::path& app_data_folder, const GameFlavor& flavor) {
  const GameFlavor& wanted = flavor_or_forever(flavor);
  auto pack = read_pack_file(pack_file_path(app_data_folder, wanted));
  // Flavors are compared by address, so this relies on the reader and flavor_or_forever handing
  // out the same flavor objects.
  if (!pack || pack->flavor != &wanted) return std::nullopt;
  return pack;
}

std::mutex& PackFileLocks::for_path(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> hold(guard_);
  auto& slot = locks_[path.lexically_normal().string()];
  // The mutex sits behind a unique_ptr and no entry is erased, so the returned reference stays
  // valid after guard_ is released.
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::expected<void, PackWriteError> write_pack_file(PackFileLocks& locks, const Pack& pack,
                                                    const std::filesystem::path& path) {
  const std::string text = pack_canonical_text(pack);
  if (text.size() > kPackDocumentBytes) {
    return std::unexpected(PackWriteError{"release_too_large", IoError::other("pack text over 2 MiB")});
  }
  if (!read_pack_document(text)) {
    return std::unexpected(PackWriteError{"internal", IoError::other("pack would not read back")});
  }
  std::lock_guard<std::mutex> hold(locks.for_path(path));
  if (path.has_parent_path()) {
    if (auto made = make_folders(path.parent_path()); !made) {
      return std::unexpected(PackWriteError{"app_folder_failed", made.error()});
    }
  }
  if (auto written = replace_file(path, text, temp_prefix_for(path)); !written) {
    return std::unexpected(PackWriteError{"app_folder_failed", written.error()});
  }
  return {};
}

void remove_pack_file_leftovers(const std::filesystem::path& app_data_folder) {
  for (const GameFlavor* flavor : {&retail_flavor(), &forever_flavor()}) {
    remove_leftover_files(packs_folder(app_data_folder), std::string(flavor->family) + ".json.part");
  }
}

}  // namespace brenmar
