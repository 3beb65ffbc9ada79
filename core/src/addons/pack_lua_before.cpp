/*
 * Turns the text of an installed Pack.lua into a digest and keeps it as a JSON document with one
 * member in the game's work folder. There are two kinds of none: an empty outer optional means
 * that nothing usable is kept, an empty inner one that there was no Pack.lua, which is stored as a
 * JSON null.
 */
#include "addons/pack_lua_before.h"

#include "addons/work_folder.h"
#include "hash/sha256.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace brenmar {

namespace {

constexpr std::uint64_t kCap = 4096;

}  // namespace

PackLuaDigest pack_lua_digest(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return sha256_hex(*text);
}

std::optional<PackLuaDigest> read_kept_pack_lua(const GameFolderHandle& game, FileOps& ops) {
  auto work = game.work();
  if (!work) return std::nullopt;
  auto text = ops.read_file_in(**work, kPackLuaBeforeName, kCap);
  if (!text) return std::nullopt;
  auto root = json_parse(*text, kCap, 2);
  if (!root || !root->is_object()) return std::nullopt;
  const JsonValue* before = json_member(*root, "before");
  if (before == nullptr) return std::nullopt;
  // A null is a real answer, so it must stay apart from the nullopt given for a damaged file.
  if (before->is_null()) return PackLuaDigest();
  const std::string* digest = before->as_string();
  // Text that is not a SHA-256 counts as nothing kept.
  if (digest == nullptr || !parse_sha256_hex(*digest)) return std::nullopt;
  return PackLuaDigest(*digest);
}

std::expected<void, FolderError> keep_pack_lua(const GameFolderHandle& game, const PackLuaDigest& digest,
                                               FileOps& ops) {
  auto work = game.work();
  if (!work) return std::unexpected(work.error());
  const JsonValue document(JsonObject{{"before", digest ? JsonValue(*digest) : JsonValue()}});
  if (auto written = replace_file_in(ops, **work, kPackLuaBeforeName, json_write(document),
                                     std::string(kPackLuaBeforeName) + ".part");
      !written) {
    return std::unexpected(folder_write_error(written.error()));
  }
  return {};
}

void forget_kept_pack_lua(const GameFolderHandle& game, FileOps& ops) {
  auto work = game.work();
  // Looked up first, so that nothing is removed or synced when no digest is kept.
  if (!work || !(*work)->look(kPackLuaBeforeName).has_value()) return;
  (void)ops.remove_file_in(**work, kPackLuaBeforeName);
  (void)ops.sync_open_folder(**work);
}

}  // namespace brenmar
