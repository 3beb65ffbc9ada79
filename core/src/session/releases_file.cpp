/*
 * Stores a release list and, when known, the newest signed release as one JSON file per flavor
 * family. Writing builds the text, tests it against the limits that reading applies, and then
 * replaces the file under a lock for its path. Reading parses the file again and treats the list
 * as required and the newest release as optional. The temporary name used for a write and the one
 * searched for in the cleanup must stay in step.
 */
#include "session/releases_file.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include "files/files.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace brenmar {

namespace {

constexpr std::uint64_t kReleasesFileBytes = 2'097'152;

std::filesystem::path published_folder(const std::filesystem::path& app_data_folder) {
  return app_data_folder / "published";
}

// The target's name with its extension replaced by "json.part".
std::string temp_prefix_for(const std::filesystem::path& path) {
  // For "x.json" this gives "x.json.part", the form remove_releases_file_leftovers() builds from
  // the family name; changing one without the other would leave old temporary files behind.
  return std::filesystem::path(path.filename()).replace_extension("json.part").string();
}

}  // namespace

std::filesystem::path releases_file_path(const std::filesystem::path& app_data_folder, const GameFlavor& flavor) {
  // The name comes from the family alone, so flavors of one family share a file.
  return published_folder(app_data_folder) / (std::string(flavor.family) + ".json");
}

std::string releases_file_json(const JsonValue& list, std::int64_t number, const SignedRelease* newest) {
  JsonObject members;
  members.push_back({"list", list});
  if (newest != nullptr) {
    JsonObject release;
    release.push_back({"keyId", JsonValue(newest->key_id)});
    release.push_back({"manifest", JsonValue(newest->manifest)});
    // JSON numbers are held as doubles here, which are exact for whole numbers up to
    // 9,007,199,254,740,992 (2 to the power 53).
    release.push_back({"number", JsonValue(static_cast<double>(number))});
    release.push_back({"signature", JsonValue(newest->signature)});
    members.push_back({"newest", JsonValue(std::move(release))});
  }
  return json_write(JsonValue(std::move(members)));
}

std::expected<void, IoError> write_releases_file(ReleasesFileLocks& locks, const std::filesystem::path& path,
                                                 const JsonValue& list, std::int64_t number,
                                                 const SignedRelease* newest) {
  const std::string text = releases_file_json(list, number, newest);
  // The list is kept one level deeper than it came, so a list the service may send
  // can still make a file the reader refuses; such a file is not written.
  if (text.size() > kReleasesFileBytes) return std::unexpected(IoError::from_errno(EFBIG));
  if (!json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth, true)) {
    return std::unexpected(IoError::from_errno(EINVAL));
  }
  // Taken after the text has passed its checks, so a refused text creates no folder and holds up
  // no other writer.
  std::lock_guard<std::mutex> hold(locks.for_path(path));
  if (auto made = make_folders(path.parent_path()); !made) return std::unexpected(made.error());
  return replace_file(path, text, temp_prefix_for(path));
}

std::optional<LocalReleases> read_releases_file(const std::filesystem::path& path) {
  // The limit is one byte above the writer's, so a file of exactly 2,097,152 bytes is still within
  // it.
  auto text = read_file_limited(path, kReleasesFileBytes + 1);
  if (!text) return std::nullopt;
  auto parsed = json_parse(*text, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const JsonValue* list = json_member(*parsed, "list");
  if (list == nullptr) return std::nullopt;
  LocalReleases local;
  local.list = *list;
  const JsonValue* newest = json_member(*parsed, "newest");
  if (newest != nullptr && newest->is_object()) {
    const auto number = json_integer(json_member(*newest, "number"));
    const std::string* manifest = member_text(*newest, "manifest");
    const std::string* key_id = member_text(*newest, "keyId");
    const std::string* signature = member_text(*newest, "signature");
    // All four members must be present with the expected types, because a manifest without its key
    // id or signature could not be verified later.
    if (number && manifest != nullptr && key_id != nullptr && signature != nullptr) {
      local.newest = NewestRelease{*number, SignedRelease{*manifest, *key_id, *signature}};
    }
  }
  return local;
}

void remove_releases_file_leftovers(const std::filesystem::path& app_data_folder) {
  for (const GameFlavor* flavor : {&retail_flavor(), &forever_flavor()}) {
    remove_leftover_files(published_folder(app_data_folder), std::string(flavor->family) + ".json.part");
  }
}

}  // namespace brenmar
