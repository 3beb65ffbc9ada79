#include "addons/install_intent.h"

#include <algorithm>
#include <charconv>

#include "addons/addon_folder_names.h"
#include "addons/folder_moves.h"
#include "addons/folder_walks.h"
#include "addons/work_folder.h"
#include "file_names/relative_path.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "text/utf8.h"

namespace brenmar {

namespace {

using R = AddonWriteResult::Kind;

constexpr std::size_t kMaxNameBytes = 255;

std::string intent_name(std::uint64_t project) {
  return std::string(kInstallIntentPrefix) + std::to_string(project) + ".json";
}

// One name of a folder on disk: a single part, as the walks and moves take it.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos && is_valid_utf8(name);
}

std::optional<std::vector<std::string>> read_names(const JsonValue* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const JsonValue& element : *value->as_array()) {
    const std::string* name = element.as_string();
    if (name == nullptr || !is_plain_name(*name)) return std::nullopt;
    names.push_back(*name);
  }
  return names;
}

std::optional<InstallIntent> read_install_intent(const std::filesystem::path& game_folder, std::uint64_t project) {
  if (!is_real_folder(game_folder / kWorkFolder)) return std::nullopt;
  auto text = read_file_bounded(game_folder / kWorkFolder / intent_name(project), kInstalledRecordCap);
  if (!text) return std::nullopt;
  auto intent = install_intent_from_text(*text);
  if (!intent || intent->entry.project != project) return std::nullopt;
  return intent;
}

// The recorded files of one folder of the entry, in walk order.
std::vector<InstalledFile> files_under(const InstalledAddon& entry, const std::string& folder) {
  std::vector<InstalledFile> files;
  const std::string prefix = folder + "/";
  for (const InstalledFile& file : entry.files) {
    if (file.path.starts_with(prefix)) files.push_back(file);
  }
  return files;
}

// Whether AddOns/<folder> holds exactly the staged files of that folder.
bool staged_folder_whole(const std::filesystem::path& addons, const InstalledAddon& entry, const std::string& folder) {
  const std::vector<InstalledFile> files = files_under(entry, folder);
  const std::string names[] = {folder};
  return check_local_changes(addons, names, files, true) == LocalChanges::Untouched;
}

AddonWriteResult stuck(const WriteFailure& failure) {
  return AddonWriteResult::could_not_write({failure.kind, failure.code, false});
}

AddonWriteResult stuck(const FolderError& error) {
  AddonWriteFailure failure = write_failure_of(error);
  failure.kept = false;
  return AddonWriteResult::could_not_write(failure);
}

AddonWriteResult record_intent(const std::filesystem::path& game_folder, const InstallIntent& intent,
                               const FileNameRules& rules, FileOps& ops) {
  InstalledRecord updated;
  for (InstalledAddon& other : read_installed_record(game_folder)) {
    if (other.project != intent.entry.project) updated.push_back(std::move(other));
  }
  updated.push_back(intent.entry);
  if (auto written = write_installed_record(game_folder, updated, rules); !written) return stuck(written.error());
  remove_install_intent(game_folder, intent.entry.project, ops);
  return AddonWriteResult::of(R::Installed);
}

// Moves the install's own new folders out to the staging folder, then the folders
// aside back where AddOns has no folder of their name.
AddonWriteResult take_back(const std::filesystem::path& game_folder, const std::filesystem::path& addons,
                           const InstallIntent& intent, const std::optional<std::filesystem::path>& backup,
                           bool aside_done, const FileNameRules& rules, FileOps& ops) {
  // Until every folder aside is in the backup no new folder has moved in, and a folder
  // of a new name in AddOns is one that was there before.
  if (aside_done) {
    std::optional<std::filesystem::path> staging;
    for (const std::string& folder : intent.entry.folders) {
      const std::filesystem::path at = addons / folder;
      if (!look_no_follow(at).has_value() || !staged_folder_whole(addons, intent.entry, folder)) continue;
      if (!staging) {
        auto prepared = prepare_staging_folder(game_folder, rules, ops);
        if (!prepared) return stuck(prepared.error());
        staging = *prepared;
      }
      if (auto moved = rename_with_retry(at, *staging / folder, ops); !moved) return stuck(moved.error());
    }
    if (staging) (void)ops.remove_tree(*staging);
  }
  if (backup) {
    for (const std::string& name : intent.aside) {
      const std::filesystem::path from = *backup / name;
      if (!look_no_follow(from).has_value() || exists_in_addons(addons, name, rules)) continue;
      if (auto moved = rename_with_retry(from, addons / name, ops); !moved) return stuck(moved.error());
    }
  }
  remove_install_intent(game_folder, intent.entry.project, ops);
  return AddonWriteResult::of(R::NothingDone);
}

}  // namespace

JsonValue install_intent_json(const InstallIntent& intent) {
  return JsonValue(JsonObject{
      {"intent", 1},
      {"entry", installed_addon_json(intent.entry)},
      {"aside", JsonValue(JsonArray(intent.aside.begin(), intent.aside.end()))},
      {"backup", intent.backup},
  });
}

std::optional<InstallIntent> install_intent_from_text(std::string_view text) {
  auto root = json_parse(text, kInstalledRecordCap, kInstalledRecordDepth);
  if (!root || !root->is_object()) return std::nullopt;
  const JsonValue* marker = json_member(*root, "intent");
  if (marker == nullptr || marker->as_number() == nullptr || *marker->as_number() != 1.0) return std::nullopt;
  const JsonValue* entry_value = json_member(*root, "entry");
  if (entry_value == nullptr) return std::nullopt;
  auto entry = read_installed_entry(*entry_value);
  auto aside = read_names(json_member(*root, "aside"));
  const JsonValue* backup = json_member(*root, "backup");
  const std::string* backup_name = backup != nullptr ? backup->as_string() : nullptr;
  if (!entry || !aside || backup_name == nullptr) return std::nullopt;
  if (!backup_name->empty() && !is_plain_name(*backup_name)) return std::nullopt;
  if (!aside->empty() && backup_name->empty()) return std::nullopt;
  return InstallIntent{std::move(*entry), std::move(*aside), *backup_name};
}

std::expected<void, FolderError> write_install_intent(const std::filesystem::path& game_folder,
                                                      const InstallIntent& intent, const FileNameRules& rules) {
  const std::string name = intent_name(intent.entry.project);
  auto relative = checked_relative_path(std::string(kWorkFolder) + "/" + name, rules);
  if (!relative) return std::unexpected(relative.error());
  auto target = safe_join_dir(game_folder, *relative, rules);
  if (!target) return std::unexpected(target.error());
  const std::string temp_prefix = name + ".part";
  remove_leftover_files(target->parent_path(), temp_prefix);
  if (auto written = replace_file(*target, json_write(install_intent_json(intent)), temp_prefix); !written) {
    return std::unexpected(folder_write_error(written.error().errno_value));
  }
  return {};
}

void remove_install_intent(const std::filesystem::path& game_folder, std::uint64_t project, FileOps& ops) {
  if (!is_real_folder(game_folder / kWorkFolder)) return;
  const std::filesystem::path path = game_folder / kWorkFolder / intent_name(project);
  if (look_no_follow(path).has_value()) (void)ops.remove_file(path);
}

std::vector<std::uint64_t> pending_install_intents(const std::filesystem::path& game_folder) {
  std::vector<std::uint64_t> projects;
  if (!is_real_folder(game_folder / kWorkFolder)) return projects;
  auto entries = list_folder(game_folder / kWorkFolder);
  if (!entries) return projects;
  constexpr std::string_view kEnding = ".json";
  for (const FolderEntry& entry : *entries) {
    std::string_view name = entry.name;
    if (entry.type != EntryType::File || !name.starts_with(kInstallIntentPrefix) || !name.ends_with(kEnding)) continue;
    name.remove_prefix(kInstallIntentPrefix.size());
    name.remove_suffix(kEnding.size());
    std::uint64_t project = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), project);
    if (name.empty() || error != std::errc() || end != name.data() + name.size()) continue;
    if (intent_name(project) == entry.name) projects.push_back(project);
  }
  std::sort(projects.begin(), projects.end());
  return projects;
}

AddonWriteResult resolve_install_intent(const std::filesystem::path& game_folder, std::uint64_t project,
                                        const FileNameRules& rules, FileOps& ops) {
  if (!look_no_follow(game_folder / kWorkFolder / intent_name(project)).has_value()) {
    return AddonWriteResult::of(R::NothingDone);
  }
  const std::optional<InstallIntent> intent = read_install_intent(game_folder, project);
  if (!intent) {
    // Nothing can be told from it; an install that wrote it is treated as any other.
    remove_install_intent(game_folder, project, ops);
    return AddonWriteResult::of(R::NothingDone);
  }
  auto addons = ensure_addons_folder(game_folder, rules, ops);
  if (!addons) return stuck(addons.error());
  std::optional<std::filesystem::path> backup;
  if (!intent->backup.empty()) {
    auto joined = safe_join_dir(game_folder, std::string(kBackupsPath) + "/" + intent->backup, rules);
    if (joined && is_real_folder(*joined)) backup = *joined;
  }
  const bool aside_done = std::all_of(intent->aside.begin(), intent->aside.end(), [&](const std::string& name) {
    return backup.has_value() && look_no_follow(*backup / name).has_value();
  });
  if (aside_done &&
      check_local_changes(*addons, intent->entry.folders, intent->entry.files, true) == LocalChanges::Untouched) {
    return record_intent(game_folder, *intent, rules, ops);
  }
  return take_back(game_folder, *addons, *intent, backup, aside_done, rules, ops);
}

}  // namespace brenmar
