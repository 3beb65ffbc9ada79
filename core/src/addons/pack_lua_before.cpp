#include "addons/pack_lua_before.h"

#include "addons/work_folder.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "hash/sha256.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace brenmar {

namespace {

constexpr std::uint64_t kCap = 4096;

std::expected<std::filesystem::path, FolderError> kept_path(const std::filesystem::path& game_folder,
                                                            const FileNameRules& rules) {
  return safe_join_dir(game_folder, std::string(kWorkFolder) + "/" + std::string(kPackLuaBeforeName), rules);
}

}  // namespace

PackLuaDigest pack_lua_digest(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return sha256_hex(*text);
}

std::optional<PackLuaDigest> read_kept_pack_lua(const std::filesystem::path& game_folder, const FileNameRules& rules,
                                                FileOps& ops) {
  auto path = kept_path(game_folder, rules);
  if (!path) return std::nullopt;
  auto text = ops.read_file(*path, kCap);
  if (!text) return std::nullopt;
  auto root = json_parse(*text, kCap, 2);
  if (!root || !root->is_object()) return std::nullopt;
  const JsonValue* before = json_member(*root, "before");
  if (before == nullptr) return std::nullopt;
  if (before->is_null()) return PackLuaDigest();
  const std::string* digest = before->as_string();
  if (digest == nullptr || !parse_sha256_hex(*digest)) return std::nullopt;
  return PackLuaDigest(*digest);
}

std::expected<void, FolderError> keep_pack_lua(const std::filesystem::path& game_folder, const PackLuaDigest& digest,
                                               const FileNameRules& rules, FileOps& ops) {
  auto path = kept_path(game_folder, rules);
  if (!path) return std::unexpected(path.error());
  const JsonValue document(JsonObject{{"before", digest ? JsonValue(*digest) : JsonValue()}});
  if (auto written = replace_file_through(ops, *path, json_write(document), std::string(kPackLuaBeforeName) + ".part");
      !written) {
    return std::unexpected(folder_write_error(written.error()));
  }
  return {};
}

void forget_kept_pack_lua(const std::filesystem::path& game_folder, const FileNameRules& rules, FileOps& ops) {
  auto path = kept_path(game_folder, rules);
  if (!path || !look_no_follow(*path).has_value()) return;
  (void)ops.remove_file(*path);
  (void)ops.sync_folder(path->parent_path());
}

}  // namespace brenmar
