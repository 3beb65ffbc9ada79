#include "addons/installed_record.h"

#include <algorithm>
#include <cerrno>

#include "addons/folder_walks.h"
#include "addons/work_folder.h"
#include "file_names/relative_path.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack/text_rules.h"

namespace brenmar {

namespace {

constexpr std::string_view kTempPrefix = "installed.json.part";

std::optional<std::uint64_t> safe_count(const JsonValue* value) {
  auto n = json_integer(value);
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

bool is_safe_count(std::uint64_t n) {
  return n <= static_cast<std::uint64_t>(kMaxJsonInteger);
}

// Whether the reader takes the entry back whole: its numbers are safe integers, its
// folders pass the folder rule and its texts are UTF-8. A version the reader would
// drop costs only the version, so only its encoding counts.
bool reads_back(const InstalledAddon& entry) {
  if (!is_safe_count(entry.project) || !is_safe_count(entry.file) || !is_safe_count(entry.size) ||
      !is_valid_utf8(entry.sha256) || (entry.version && !is_valid_utf8(*entry.version))) {
    return false;
  }
  if (!std::all_of(entry.folders.begin(), entry.folders.end(),
                   [](const std::string& f) { return is_valid_folder_key(f); })) {
    return false;
  }
  return std::all_of(entry.files.begin(), entry.files.end(), [](const InstalledFile& f) {
    return is_safe_count(f.size) && f.modified >= -kMaxJsonInteger && f.modified <= kMaxJsonInteger &&
           is_valid_utf8(f.path) && is_valid_utf8(f.sha256);
  });
}

}  // namespace

std::optional<std::string> read_installed_folder_name(const JsonValue& value) {
  const std::string* name = value.as_string();
  if (name == nullptr || !is_valid_folder_key(*name)) return std::nullopt;
  return *name;
}

std::optional<InstalledFile> read_installed_file(const JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* path = member_text(value, "path");
  const std::string* sha256 = member_text(value, "sha256");
  auto size = safe_count(json_member(value, "size"));
  auto modified = json_integer(json_member(value, "modified"));
  if (path == nullptr || sha256 == nullptr || !size || !modified) return std::nullopt;
  return InstalledFile{*path, *size, *sha256, *modified};
}

std::optional<InstalledAddon> read_installed_entry(const JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  InstalledAddon entry;

  const JsonValue* folders = json_member(value, "folders");
  if (folders == nullptr || !folders->is_array()) return std::nullopt;
  for (const JsonValue& folder : *folders->as_array()) {
    auto name = read_installed_folder_name(folder);
    if (!name) return std::nullopt;
    entry.folders.push_back(std::move(*name));
  }

  const JsonValue* files = json_member(value, "files");
  if (files == nullptr || !files->is_array()) return std::nullopt;
  entry.files.reserve(files->as_array()->size());
  for (const JsonValue& file : *files->as_array()) {
    auto read = read_installed_file(file);
    if (!read) return std::nullopt;
    entry.files.push_back(std::move(*read));
  }

  auto project = safe_count(json_member(value, "project"));
  auto file = safe_count(json_member(value, "file"));
  auto size = safe_count(json_member(value, "size"));
  const std::string* sha256 = member_text(value, "sha256");
  if (!project || !file || !size || sha256 == nullptr) return std::nullopt;
  entry.project = *project;
  entry.file = *file;
  entry.size = *size;
  entry.sha256 = *sha256;

  if (const std::string* version = member_text(value, "version"); version && is_valid_display_name(*version)) {
    entry.version = *version;
  }
  return entry;
}

std::optional<InstalledRecord> parse_installed_record(std::string_view text) {
  auto root = json_parse(text, kInstalledRecordCap, kInstalledRecordDepth);
  if (!root || !root->is_object()) return std::nullopt;
  const JsonValue* marker = json_member(*root, "installed");
  if (marker == nullptr || marker->as_number() == nullptr || *marker->as_number() != 1.0) return std::nullopt;
  const JsonValue* addons = json_member(*root, "addons");
  if (addons == nullptr || !addons->is_array()) return std::nullopt;
  InstalledRecord record;
  record.reserve(addons->as_array()->size());
  for (const JsonValue& element : *addons->as_array()) {
    auto entry = read_installed_entry(element);
    if (!entry) return std::nullopt;  // one bad entry discards the whole record
    record.push_back(std::move(*entry));
  }
  return record;
}

InstalledRecord installed_record_from_text(std::string_view text) {
  return parse_installed_record(text).value_or(InstalledRecord{});
}

InstalledRecord read_installed_record(const std::filesystem::path& game_folder) {
  // A work folder that is a link is not the program's: no writer goes through it.
  if (!is_real_folder(game_folder / kWorkFolder)) return {};
  const std::filesystem::path path = game_folder / kInstalledRecordPath;
  auto text = read_file_bounded(path, kInstalledRecordCap);
  if (!text) return {};
  return installed_record_from_text(*text);
}

namespace {

std::expected<std::filesystem::path, FolderError> record_path_in(const std::filesystem::path& game_folder,
                                                                 const FileNameRules& rules) {
  auto relative = checked_relative_path(kInstalledRecordPath, rules);
  if (!relative) return std::unexpected(relative.error());
  return safe_join_dir(game_folder, *relative, rules);
}

}  // namespace

std::expected<InstalledRecord, FolderError> read_installed_record_to_change(const std::filesystem::path& game_folder,
                                                                            const FileNameRules& rules, FileOps& ops) {
  auto path = record_path_in(game_folder, rules);
  // A file where the work folder goes holds no record.
  if (!path && path.error().kind == FolderError::Kind::NotAFolder) return InstalledRecord{};
  if (!path) return std::unexpected(path.error());
  auto text = ops.read_file(*path, kInstalledRecordCap);
  if (!text) {
    if (text.error() == ENOENT) return InstalledRecord{};
    // Something the reader can never take: kept, and a new record begins.
    if (text.error() != EINVAL && text.error() != EFBIG) return std::unexpected(folder_write_error(text.error()));
  } else if (auto record = parse_installed_record(*text)) {
    return std::move(*record);
  }
  if (auto kept = keep_unread_file(*path, ops); !kept) return std::unexpected(kept.error());
  return InstalledRecord{};
}

std::expected<void, FolderError> change_installed_record(const std::filesystem::path& game_folder,
                                                         const FileNameRules& rules, FileOps& ops,
                                                         const std::function<void(InstalledRecord&)>& change) {
  auto record = read_installed_record_to_change(game_folder, rules, ops);
  if (!record) return std::unexpected(record.error());
  InstalledRecord changed = *record;
  change(changed);
  if (changed == *record) return {};
  return write_installed_record(game_folder, changed, rules, ops);
}

JsonValue installed_file_json(const InstalledFile& file) {
  return JsonValue(JsonObject{
      {"path", file.path},
      {"size", file.size},
      {"sha256", file.sha256},
      {"modified", file.modified},
  });
}

JsonValue installed_addon_json(const InstalledAddon& entry) {
  JsonArray folders(entry.folders.begin(), entry.folders.end());
  JsonArray files;
  files.reserve(entry.files.size());
  for (const InstalledFile& file : entry.files) files.push_back(installed_file_json(file));
  JsonObject object{
      {"project", entry.project},      {"file", entry.file},        {"sha256", entry.sha256}, {"size", entry.size},
      {"folders", std::move(folders)}, {"files", std::move(files)},
  };
  if (entry.version) object.push_back({"version", *entry.version});
  return JsonValue(std::move(object));
}

JsonValue installed_record_json(std::span<const InstalledAddon> entries) {
  JsonArray addons;
  addons.reserve(entries.size());
  for (const InstalledAddon& entry : entries) addons.push_back(installed_addon_json(entry));
  return JsonValue(JsonObject{{"addons", std::move(addons)}, {"installed", 1}});
}

std::expected<void, FolderError> write_installed_record(const std::filesystem::path& game_folder,
                                                        std::span<const InstalledAddon> entries,
                                                        const FileNameRules& rules) {
  SystemFileOps ops;
  return write_installed_record(game_folder, entries, rules, ops);
}

std::expected<void, FolderError> write_installed_record(const std::filesystem::path& game_folder,
                                                        std::span<const InstalledAddon> entries,
                                                        const FileNameRules& rules, FileOps& ops) {
  // The temporary name is checked as well, though the replace makes it unique.
  if (auto temp = checked_relative_path(std::string(kInstalledRecordPath) + ".part", rules); !temp) {
    return std::unexpected(temp.error());
  }
  auto target = record_path_in(game_folder, rules);
  if (!target) return std::unexpected(target.error());
  // A text the reader would refuse would lose every entry at its next read, so it is
  // never written and the old file stays.
  const FolderError unreadable = FolderError::write_failed({WriteFailureKind::Unknown, 0});
  if (!std::all_of(entries.begin(), entries.end(), reads_back)) return std::unexpected(unreadable);
  const std::string text = json_write(installed_record_json(entries));
  if (text.size() > kInstalledRecordCap) return std::unexpected(unreadable);
  // Temporary files left by a write that never finished (the program stopped) go
  // before this one.
  if (auto written = replace_file_through(ops, *target, text, kTempPrefix); !written) {
    return std::unexpected(folder_write_error(written.error()));
  }
  return {};
}

const InstalledAddon* find_installed_entry(std::span<const InstalledAddon> record, std::uint64_t project) {
  for (const InstalledAddon& entry : record) {
    if (entry.project == project) return &entry;
  }
  return nullptr;
}

bool addon_changed_locally(const std::filesystem::path& addons_folder, std::span<const InstalledAddon> record,
                           std::size_t position) {
  if (position >= record.size()) return false;
  const InstalledAddon& entry = record[position];
  return check_local_changes(addons_folder, entry.folders, entry.files, true) == LocalChanges::Changed;
}

}  // namespace brenmar
