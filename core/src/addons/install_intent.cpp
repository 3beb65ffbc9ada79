#include "addons/install_intent.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <deque>
#include <functional>
#include <map>

#include "addons/addon_folder_names.h"
#include "addons/addon_removal.h"
#include "addons/folder_moves.h"
#include "addons/folder_walks.h"
#include "addons/work_folder.h"
#include "file_names/relative_path.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "hash/sha256.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "text/utf8.h"

namespace brenmar {

namespace {

using O = IntentOutcome::Kind;
using R = AddonWriteResult::Kind;

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kInstallMarker = "intent";
constexpr std::string_view kRemovalMarker = "removal";
// The folder of the work folder that holds the staged copies.
constexpr std::string_view kStagingName = "staging";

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

// The root of an intent document whose format marker is `marker`: 1 reads, a larger
// whole number is a newer format.
std::optional<JsonValue> intent_root(std::string_view text, std::string_view marker, bool* newer = nullptr) {
  auto root = json_parse(text, kInstalledRecordCap, kInstalledRecordDepth);
  if (!root || !root->is_object()) return std::nullopt;
  const auto format = json_integer(json_member(*root, marker));
  if (!format) return std::nullopt;
  if (*format > 1 && newer != nullptr) *newer = true;
  if (*format != 1) return std::nullopt;
  return std::move(*root);
}

std::optional<InstallIntent> install_intent_from_root(const JsonValue& root) {
  const JsonValue* entry_value = json_member(root, "entry");
  if (entry_value == nullptr) return std::nullopt;
  auto entry = read_installed_entry(*entry_value);
  auto aside = read_names(json_member(root, "aside"));
  const JsonValue* backup = json_member(root, "backup");
  const std::string* backup_name = backup != nullptr ? backup->as_string() : nullptr;
  if (!entry || !aside || backup_name == nullptr) return std::nullopt;
  if (!backup_name->empty() && !is_plain_name(*backup_name)) return std::nullopt;
  if (!aside->empty() && backup_name->empty()) return std::nullopt;
  return InstallIntent{std::move(*entry), std::move(*aside), *backup_name};
}

// Texts of at most 255 bytes of UTF-8: the choice keys and the flavor key.
std::optional<std::vector<std::string>> read_texts(const JsonValue* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const JsonValue& element : *value->as_array()) {
    const std::string* text = element.as_string();
    if (text == nullptr || text->size() > kMaxNameBytes || !is_valid_utf8(*text)) return std::nullopt;
    texts.push_back(*text);
  }
  return texts;
}

std::optional<RemovalIntent> removal_intent_from_root(const JsonValue& root) {
  const JsonValue* project = json_member(root, "project");
  auto folders = read_names(json_member(root, "folders"));
  auto unticked = read_texts(json_member(root, "unticked"));
  const std::string* flavor = member_text(root, "flavor");
  if (project == nullptr || !folders || !unticked || flavor == nullptr || flavor->size() > kMaxNameBytes ||
      !is_valid_utf8(*flavor)) {
    return std::nullopt;
  }
  // Written by an earlier version without it: no program claims the choices.
  const std::string* app_data = member_text(root, "app_data");
  RemovalIntent intent{std::nullopt, std::move(*folders), std::move(*unticked), *flavor,
                       app_data != nullptr ? *app_data : std::string()};
  if (!project->is_null()) {
    const auto number = json_integer(project);
    if (!number || *number < 0) return std::nullopt;
    intent.project = static_cast<std::uint64_t>(*number);
  }
  return intent;
}

IntentOutcome outcome(O kind) {
  return IntentOutcome{kind, {}};
}
IntentOutcome stuck(FolderError failure) {
  return IntentOutcome{O::Stuck, std::move(failure)};
}
IntentOutcome stuck(const WriteFailure& failure) {
  return stuck(FolderError::write_failed(failure));
}

// The work folder of the game folder at `game_folder`, opened below it and never
// through a link; none when there is no such folder.
std::optional<OpenFolder> open_work_of(const std::filesystem::path& game_folder) {
  auto root = OpenFolder::open(game_folder);
  if (!root) return std::nullopt;
  auto work = root->child(kWorkFolder);
  if (!work) return std::nullopt;
  return std::move(*work);
}

// The names in the open work folder; none when it cannot be listed.
std::vector<std::string> names_in(const OpenFolder& work) {
  std::vector<std::string> names;
  auto listing = work.again();
  if (!listing) return names;
  auto entries = read_open_folder(listing->fd(), false);
  if (!entries) return names;
  for (LookedEntry& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

// The text of the intent file `name` in the open work folder, for the looks that only
// read; none when it does not read.
std::optional<std::string> intent_text_in(const OpenFolder& work, const std::string& name) {
  auto text = read_regular_file_at(work.fd(), name.c_str(), kInstalledRecordCap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// An intent file as it reads: its text, none (ENOENT), or why it cannot be used.
struct IntentText {
  enum class Kind : std::uint8_t { None, Text, Unreadable };
  Kind kind = Kind::None;
  std::string text;
  FolderError failure;  // Unreadable
};

IntentText read_intent_text(const GameFolderHandle& game, std::string_view name, FileOps& ops) {
  auto work = game.work();
  if (!work) return {IntentText::Kind::Unreadable, {}, work.error()};
  // The name itself is read without following a link: whatever is there that is no
  // file is an intent that does not read, kept aside as one.
  auto text = ops.read_file_in(**work, name, kInstalledRecordCap);
  if (text) return {IntentText::Kind::Text, std::move(*text), {}};
  // ENOTDIR: a file where the work folder goes holds no intent.
  if (text.error() == ENOENT || text.error() == ENOTDIR) return {};
  // A link, a folder or an oversized file there is no intent this program wrote.
  if (text.error() == EINVAL || text.error() == EFBIG) return {IntentText::Kind::Text, {}, {}};
  return {IntentText::Kind::Unreadable, {}, folder_write_error(text.error())};
}

// A file that does not read is kept aside, so that a new one can take its place.
IntentOutcome keep_unread_intent(const GameFolderHandle& game, std::string_view name, FileOps& ops) {
  auto work = game.work();
  if (!work) return stuck(work.error());
  if (auto kept = keep_unread_file_in(**work, name, ops); !kept) return stuck(kept.error());
  return outcome(O::None);
}

// The files of one folder of the entry, in walk order.
std::vector<InstalledFile> files_under(const InstalledAddon& entry, const std::string& folder) {
  std::vector<InstalledFile> files;
  const std::string prefix = folder + "/";
  for (const InstalledFile& file : entry.files) {
    if (file.path.starts_with(prefix)) files.push_back(file);
  }
  return files;
}

// root/<folder>, opened once and walked through that descriptor, when it holds exactly
// the staged files of that folder (the same paths, sizes and digests); none otherwise.
// What a caller then moves under that name must be the folder returned.
std::optional<OpenFolder> staged_folder_whole(const OpenFolder& root, const InstalledAddon& entry,
                                              const std::string& folder) {
  auto opened = root.child(folder);
  if (!opened) return std::nullopt;
  const std::vector<InstalledFile> files = files_under(entry, folder);
  std::map<std::string_view, const InstalledFile*> wanted;
  for (const InstalledFile& file : files) wanted.emplace(file.path, &file);
  if (wanted.size() != files.size()) return std::nullopt;
  std::size_t found = 0;
  const bool whole =
      walk_held_files(*opened, folder, [&](const OpenFolder& in, const LookedEntry& file, const std::string& relative) {
        const auto it = wanted.find(relative);
        if (it == wanted.end() || it->second->size != file.size) return false;
        const auto digest = sha256_file_in(in, file.name);
        if (!digest || *digest != it->second->sha256) return false;
        ++found;
        return true;
      });
  if (!whole || found != files.size()) return std::nullopt;
  return std::move(*opened);
}

// A folder of the open backup that may come back into AddOns: a real folder with no
// link anywhere inside it, opened once and walked through that descriptor.
std::optional<OpenFolder> may_move_in(const OpenFolder& backup, const std::string& name, const FileNameRules& rules) {
  auto info = backup.look(name);
  if (!info || is_link_entry(*info, rules) || info->type != EntryType::Folder) return std::nullopt;
  auto opened = backup.child(name);
  if (!opened) return std::nullopt;
  if (!walk_held_files(*opened, name, [](const OpenFolder&, const LookedEntry&, const std::string&) { return true; })) {
    return std::nullopt;
  }
  return std::move(*opened);
}

std::expected<OpenFolder, FolderError> new_backup(GameFolderHandle& game, FileOps& ops, std::int64_t now_ms) {
  auto backups = game.backups(ops);
  if (!backups) return std::unexpected(backups.error());
  return make_backup_folder(**backups, now_ms, ops);
}

// Where the settle looks: AddOns, the install's backup when it is still there, and the
// staging folder of its new folders.
// AddOns and the backup are held open: the folders looked at are the folders moved.
struct MovePlaces {
  const OpenFolder& addons;
  std::optional<OpenFolder> backup;
  std::optional<OpenFolder> staged;
};

// Flushes AddOns and the backups of a stopped install's moves, the folders held open;
// AddOns' failure, if one. A backup's flush is tried only: what AddOns holds is what the
// player plays with.
std::optional<FolderError> flush_moves(const MovePlaces& at, const std::optional<OpenFolder>& taken, FileOps& ops) {
  if (auto synced = ops.sync_open_folder(at.addons); !synced) return folder_write_error(synced.error());
  if (at.backup) (void)ops.sync_open_folder(*at.backup);
  if (taken) (void)ops.sync_open_folder(*taken);
  return std::nullopt;
}

// Moves the install's own new folders out into a new backup, then the folders aside
// back where AddOns has no folder of their name.
IntentOutcome take_back(GameFolderHandle& game, const MovePlaces& at, const InstallIntent& intent, bool aside_done,
                        const FileNameRules& rules, FileOps& ops, std::int64_t now_ms) {
  std::optional<OpenFolder> taken;
  // Until every folder aside is in the backup no new folder has moved in, and a folder
  // of a new name in AddOns is one that was there before.
  if (aside_done) {
    for (const std::string& folder : intent.entry.folders) {
      if (!staged_folder_whole(at.addons, intent.entry, folder)) continue;
      if (!taken) {
        auto made = new_backup(game, ops, now_ms);
        if (!made) return stuck(made.error());
        taken = std::move(*made);
      }
      if (auto moved = rename_with_retry(at.addons, folder, *taken, folder, ops); !moved) return stuck(moved.error());
    }
  }
  if (at.backup) {
    for (const std::string& name : intent.aside) {
      const std::optional<OpenFolder> checked = may_move_in(*at.backup, name, rules);
      if (!checked || exists_in_addons(at.addons, name, rules)) continue;
      if (auto moved = rename_with_retry(*at.backup, name, at.addons, name, ops); !moved) {
        return stuck(moved.error());
      }
      // What came in must be the folder checked: one swapped for a link meanwhile
      // goes back to the backup.
      auto arrived = at.addons.child(name);
      if (!arrived || !arrived->same_as(*checked)) {
        if (!ops.rename_no_replace_in(at.addons, name, *at.backup, name)) {
          return stuck(WriteFailure{WriteFailureKind::Link, 0});
        }
      }
    }
  }
  // The renames reach the disk before the intent that tells how to set them right goes.
  if (auto failed = flush_moves(at, taken, ops)) return stuck(*failed);
  return outcome(O::TakenBack);
}

// The backup is gone: the install is finished from its staged folders, or not at all.
IntentOutcome finish_forward(GameFolderHandle& game, const MovePlaces& at, const InstallIntent& intent,
                             const FileNameRules& rules, FileOps& ops, std::int64_t now_ms) {
  std::vector<StagedFolder> staged;
  std::deque<OpenFolder> checked;  // each staged folder as found whole: the one that moves in
  std::vector<std::string> replace;
  auto in_the_way = [&](const std::string& name) {
    if (exists_in_addons(at.addons, name, rules) && !contains_folder_name(replace, name)) replace.push_back(name);
  };
  for (const std::string& folder : intent.entry.folders) {
    if (staged_folder_whole(at.addons, intent.entry, folder)) continue;
    std::optional<OpenFolder> whole;
    if (at.staged) whole = staged_folder_whole(*at.staged, intent.entry, folder);
    if (!whole) return stuck(WriteFailure{WriteFailureKind::Unknown, 0});
    checked.push_back(std::move(*whole));
    staged.push_back({folder, at.staged->path() / folder, false, &*at.staged, &checked.back()});
    in_the_way(folder);
  }
  for (const std::string& name : intent.aside) {
    const bool new_one = std::any_of(intent.entry.folders.begin(), intent.entry.folders.end(), [&](const auto& f) {
      return same_folder_name(f, name) && staged_folder_whole(at.addons, intent.entry, f);
    });
    if (!new_one) in_the_way(name);
  }
  if (!staged.empty() || !replace.empty()) {
    if (auto moved = install_staged_folder(game, staged, replace, rules, ops, now_ms); !moved) {
      return stuck(moved.error());
    }
  }
  return outcome(O::Finished);
}

// Completes or takes back the moves of `intent`; Finished leaves the recording to the
// caller.
IntentOutcome settle_moves(GameFolderHandle& game, const InstallIntent& intent, std::string_view staged_name,
                           const FileNameRules& rules, FileOps& ops, std::int64_t now_ms) {
  auto addons = game.addons(rules, ops);
  if (!addons) return stuck(addons.error());
  MovePlaces at{**addons, std::nullopt, std::nullopt};
  // The backup is opened once, inside the backups folder: only what it holds, under
  // the names the intent gives, can come back.
  if (!intent.backup.empty()) {
    if (const OpenFolder* backups = game.backups_if_there()) {
      if (auto backup = backups->child(intent.backup)) at.backup = std::move(*backup);
    }
  }
  // The staged copy is opened below the work folder the handle holds, never through a link.
  if (auto work = game.work()) {
    if (auto staging = (*work)->child(kStagingName)) {
      if (auto mine = staging->child(staged_name)) at.staged = std::move(*mine);
    }
  }

  const bool aside_done = std::all_of(intent.aside.begin(), intent.aside.end(), [&](const std::string& name) {
    return at.backup.has_value() && at.backup->look(name).has_value();
  });
  const bool all_in = std::all_of(intent.entry.folders.begin(), intent.entry.folders.end(), [&](const std::string& f) {
    return staged_folder_whole(at.addons, intent.entry, f).has_value();
  });
  // The stopped run's renames may not have reached the disk.
  if (aside_done && all_in) {
    if (auto failed = flush_moves(at, std::nullopt, ops)) return stuck(*failed);
    return outcome(O::Finished);
  }
  // Nothing of the install in AddOns and every folder aside back in it: it never took
  // effect, or it was taken back before the program stopped.
  const bool none_in =
      std::none_of(intent.entry.folders.begin(), intent.entry.folders.end(),
                   [&](const std::string& f) { return staged_folder_whole(at.addons, intent.entry, f).has_value(); });
  const bool aside_home = std::all_of(intent.aside.begin(), intent.aside.end(), [&](const std::string& name) {
    return exists_in_addons(at.addons, name, rules);
  });
  if (none_in && aside_home) {
    if (auto failed = flush_moves(at, std::nullopt, ops)) return stuck(*failed);
    return outcome(O::TakenBack);
  }
  if (!intent.aside.empty() && !at.backup) return finish_forward(game, at, intent, rules, ops, now_ms);
  return take_back(game, at, intent, aside_done, rules, ops, now_ms);
}

// Reads the intent file `name` and settles its moves; `recorded` is called when they
// finished and the file goes once it succeeded.
template <class Record>
IntentOutcome settle_intent_file(GameFolderHandle& game, std::string_view name, std::string_view staged_name,
                                 std::optional<std::uint64_t> project, const FileNameRules& rules, FileOps& ops,
                                 std::int64_t now_ms, Record recorded) {
  const IntentText read = read_intent_text(game, name, ops);
  if (read.kind == IntentText::Kind::None) return outcome(O::None);
  if (read.kind == IntentText::Kind::Unreadable) return stuck(read.failure);
  bool newer = false;
  std::optional<InstallIntent> intent;
  if (auto root = intent_root(read.text, kInstallMarker, &newer)) intent = install_intent_from_root(*root);
  if (newer) return outcome(O::Newer);
  if (!intent || (project && intent->entry.project != *project)) return keep_unread_intent(game, name, ops);
  IntentOutcome settled = settle_moves(game, *intent, staged_name, rules, ops, now_ms);
  if (settled.kind == O::Finished) {
    if (auto written = recorded(*intent); !written) return stuck(written.error());
  }
  if (settled.kind == O::Finished || settled.kind == O::TakenBack) remove_intent_file(game, name, ops);
  return settled;
}

std::expected<void, FolderError> write_intent_file(const GameFolderHandle& game, std::string_view name,
                                                   const JsonValue& document, const FileNameRules& rules,
                                                   FileOps& ops) {
  auto relative = checked_relative_path(std::string(kWorkFolder) + "/" + std::string(name), rules);
  if (!relative) return std::unexpected(relative.error());
  auto work = game.work();
  if (!work) return std::unexpected(work.error());
  if (auto written = replace_file_in(ops, **work, name, json_write(document), std::string(name) + ".part"); !written) {
    return std::unexpected(folder_write_error(written.error()));
  }
  return {};
}

constexpr std::string_view kGroupMarker = "group";

// The installs of a group document; `newer` when it, or one of its installs, is of a
// newer format.
std::optional<std::vector<InstallIntent>> group_from_text(std::string_view text, bool* newer) {
  auto root = json_parse(text, kInstalledRecordCap, kInstalledRecordDepth);
  if (!root || !root->is_object()) return std::nullopt;
  const auto format = json_integer(json_member(*root, kGroupMarker));
  if (!format) return std::nullopt;
  if (*format > 1 && newer != nullptr) *newer = true;
  if (*format != 1) return std::nullopt;
  const JsonValue* list = json_member(*root, "installs");
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<InstallIntent> installs;
  for (const JsonValue& element : *list->as_array()) {
    if (!element.is_object()) return std::nullopt;
    const auto install_format = json_integer(json_member(element, kInstallMarker));
    if (!install_format) return std::nullopt;
    if (*install_format > 1 && newer != nullptr) *newer = true;
    if (*install_format != 1) return std::nullopt;
    auto intent = install_intent_from_root(element);
    if (!intent) return std::nullopt;
    // One project once: its staged copy and its entry are its own.
    if (std::any_of(installs.begin(), installs.end(),
                    [&](const InstallIntent& other) { return other.entry.project == intent->entry.project; })) {
      return std::nullopt;
    }
    installs.push_back(std::move(*intent));
  }
  return installs;
}

// The projects a group document of any format names, read leniently: each install's
// "project", or its entry's where this program writes it; none when the list, or one
// install's project, does not read.
std::optional<std::vector<std::uint64_t>> group_projects_named(std::string_view text) {
  auto root = json_parse(text, kInstalledRecordCap, kInstalledRecordDepth);
  if (!root || !root->is_object()) return std::nullopt;
  const JsonValue* list = json_member(*root, "installs");
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<std::uint64_t> projects;
  for (const JsonValue& element : *list->as_array()) {
    if (!element.is_object()) return std::nullopt;
    const JsonValue* project = json_member(element, "project");
    if (project == nullptr) {
      const JsonValue* entry = json_member(element, "entry");
      if (entry != nullptr && entry->is_object()) project = json_member(*entry, "project");
    }
    const auto number = json_integer(project);
    if (!number || *number < 0) return std::nullopt;
    projects.push_back(static_cast<std::uint64_t>(*number));
  }
  return projects;
}

// The number of a group file's name; none for any other name.
std::optional<std::uint64_t> group_number(std::string_view name) {
  constexpr std::string_view kEnding = ".json";
  if (!name.starts_with(kGroupIntentPrefix) || !name.ends_with(kEnding)) return std::nullopt;
  name.remove_prefix(kGroupIntentPrefix.size());
  name.remove_suffix(kEnding.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (name.empty() || error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return number;
}

std::string group_intent_name(std::uint64_t number) {
  return std::string(kGroupIntentPrefix) + std::to_string(number) + ".json";
}

// The projects of the group files that read, for the looks that keep staged copies.
std::vector<std::uint64_t> group_projects(const std::filesystem::path& game_folder) {
  std::vector<std::uint64_t> projects;
  const std::optional<OpenFolder> work = open_work_of(game_folder);
  if (!work) return projects;
  for (const std::string& name : pending_group_intents(game_folder)) {
    auto text = intent_text_in(*work, name);
    if (!text) continue;
    auto installs = group_from_text(*text, nullptr);
    if (!installs) continue;
    for (const InstallIntent& install : *installs) projects.push_back(install.entry.project);
  }
  return projects;
}

// Settles one group file as settle_group_intents does.
void settle_group_file(GameFolderHandle& game, const std::string& name, const FileNameRules& rules, FileOps& ops,
                       std::int64_t now_ms, SettledGroups& into) {
  const std::filesystem::path& game_folder = game.path();
  const IntentText read = read_intent_text(game, name, ops);
  if (read.kind == IntentText::Kind::None) return;
  if (read.kind == IntentText::Kind::Unreadable) {
    if (!into.unreadable) into.unreadable = read.failure;
    return;
  }
  bool newer = false;
  std::optional<std::vector<InstallIntent>> installs = group_from_text(read.text, &newer);
  if (newer) {
    into.newer = true;
    into.newer_files.push_back({name, group_projects_named(read.text)});
    return;
  }
  if (!installs) {
    if (const IntentOutcome kept = keep_unread_intent(game, name, ops); kept.kind == O::Stuck) {
      if (!into.unreadable) into.unreadable = kept.failure;
    }
    return;
  }
  std::vector<IntentOutcome> outcomes;
  outcomes.reserve(installs->size());
  for (const InstallIntent& install : *installs) {
    outcomes.push_back(settle_moves(game, install, std::to_string(install.entry.project), rules, ops, now_ms));
  }
  const bool any_finished =
      std::any_of(outcomes.begin(), outcomes.end(), [](const IntentOutcome& o) { return o.kind == O::Finished; });
  if (any_finished) {
    auto written = change_installed_record(game_folder, rules, ops, [&](InstalledRecord& record) {
      for (std::size_t i = 0; i < installs->size(); ++i) {
        if (outcomes[i].kind != O::Finished) continue;
        const std::uint64_t project = (*installs)[i].entry.project;
        std::erase_if(record, [&](const InstalledAddon& e) { return e.project == project; });
        record.push_back((*installs)[i].entry);
      }
    });
    if (!written) {
      for (IntentOutcome& o : outcomes) {
        if (o.kind == O::Finished) o = stuck(written.error());
      }
    }
  }
  std::vector<InstallIntent> left;
  for (std::size_t i = 0; i < installs->size(); ++i) {
    if (outcomes[i].kind == O::Stuck) left.push_back((*installs)[i]);
    into.installs.emplace_back((*installs)[i].entry.project, outcomes[i]);
  }
  if (left.empty()) {
    remove_intent_file(game, name, ops);
  } else if (left.size() < installs->size()) {
    // A failed rewrite keeps the file as it was: its installs set right settle the same.
    (void)write_group_intent(game, name, left, rules, ops);
  }
}

}  // namespace

std::string install_intent_name(std::uint64_t project) {
  return std::string(kInstallIntentPrefix) + std::to_string(project) + ".json";
}

JsonValue install_intent_json(const InstallIntent& intent) {
  return JsonValue(JsonObject{
      {std::string(kInstallMarker), 1},
      {"entry", installed_addon_json(intent.entry)},
      {"aside", JsonValue(JsonArray(intent.aside.begin(), intent.aside.end()))},
      {"backup", intent.backup},
  });
}

std::optional<InstallIntent> install_intent_from_text(std::string_view text) {
  auto root = intent_root(text, kInstallMarker);
  if (!root) return std::nullopt;
  return install_intent_from_root(*root);
}

JsonValue group_intent_json(std::span<const InstallIntent> installs) {
  JsonArray list;
  list.reserve(installs.size());
  for (const InstallIntent& install : installs) list.push_back(install_intent_json(install));
  return JsonValue(JsonObject{{std::string(kGroupMarker), 1}, {"installs", JsonValue(std::move(list))}});
}

std::optional<std::vector<InstallIntent>> group_intent_from_text(std::string_view text) {
  return group_from_text(text, nullptr);
}

JsonValue removal_intent_json(const RemovalIntent& intent) {
  return JsonValue(JsonObject{
      {std::string(kRemovalMarker), 1},
      {"project", intent.project ? JsonValue(*intent.project) : JsonValue()},
      {"folders", JsonValue(JsonArray(intent.folders.begin(), intent.folders.end()))},
      {"unticked", JsonValue(JsonArray(intent.unticked.begin(), intent.unticked.end()))},
      {"flavor", intent.flavor},
      {"app_data", intent.app_data},
  });
}

RemovalIntent removal_to_finish(const RemovalIntent& intent, const InstalledRecord& record) {
  RemovalIntent kept = intent;
  std::erase_if(kept.folders, [&](const std::string& folder) {
    return !intent.project || std::none_of(record.begin(), record.end(), [&](const InstalledAddon& entry) {
      return entry.project == *intent.project && contains_folder_name(entry.folders, folder);
    });
  });
  return kept;
}

std::optional<RemovalIntent> removal_intent_from_text(std::string_view text) {
  auto root = intent_root(text, kRemovalMarker);
  if (!root) return std::nullopt;
  return removal_intent_from_root(*root);
}

std::expected<void, FolderError> write_install_intent(const GameFolderHandle& game, const InstallIntent& intent,
                                                      std::string_view name, const FileNameRules& rules, FileOps& ops) {
  return write_intent_file(game, name, install_intent_json(intent), rules, ops);
}

std::expected<void, FolderError> write_install_intent(const GameFolderHandle& game, const InstallIntent& intent,
                                                      const FileNameRules& rules, FileOps& ops) {
  return write_install_intent(game, intent, install_intent_name(intent.entry.project), rules, ops);
}

std::expected<std::string, FolderError> write_group_intent(const GameFolderHandle& game,
                                                           std::span<const InstallIntent> installs,
                                                           const FileNameRules& rules, FileOps& ops) {
  auto work = game.work();
  if (!work) return std::unexpected(work.error());
  std::uint64_t number = 1;
  while ((*work)->look(group_intent_name(number)).has_value()) ++number;
  const std::string name = group_intent_name(number);
  if (auto written = write_intent_file(game, name, group_intent_json(installs), rules, ops); !written) {
    return std::unexpected(written.error());
  }
  return name;
}

std::expected<void, FolderError> write_group_intent(const GameFolderHandle& game, std::string_view name,
                                                    std::span<const InstallIntent> installs, const FileNameRules& rules,
                                                    FileOps& ops) {
  return write_intent_file(game, name, group_intent_json(installs), rules, ops);
}

std::expected<void, FolderError> write_removal_intent(const GameFolderHandle& game, const RemovalIntent& intent,
                                                      const FileNameRules& rules, FileOps& ops) {
  return write_intent_file(game, kRemovalIntentName, removal_intent_json(intent), rules, ops);
}

void remove_intent_file(const GameFolderHandle& game, std::string_view name, FileOps& ops) {
  auto work = game.work();
  if (!work || !(*work)->look(name).has_value()) return;
  (void)ops.remove_file_in(**work, name);
  (void)ops.sync_open_folder(**work);
}

void remove_install_intent(const GameFolderHandle& game, std::uint64_t project, FileOps& ops) {
  remove_intent_file(game, install_intent_name(project), ops);
}

std::expected<void, FolderError> keep_install_intent_aside(GameFolderHandle& game, std::uint64_t project,
                                                           FileOps& ops) {
  const IntentOutcome kept = keep_unread_intent(game, install_intent_name(project), ops);
  if (kept.kind == O::Stuck) return std::unexpected(kept.failure);
  return {};
}

std::expected<void, FolderError> keep_group_intent_aside(GameFolderHandle& game, std::string_view name, FileOps& ops) {
  const auto number = group_number(name);
  if (!number || group_intent_name(*number) != name) {
    return std::unexpected(FolderError::write_failed({WriteFailureKind::Unknown, EINVAL}));
  }
  const IntentOutcome kept = keep_unread_intent(game, name, ops);
  if (kept.kind == O::Stuck) return std::unexpected(kept.failure);
  return {};
}

bool install_intent_pending(const std::filesystem::path& game_folder, std::uint64_t project) {
  const std::optional<OpenFolder> work = open_work_of(game_folder);
  if (!work) return false;
  if (work->look(install_intent_name(project)).has_value()) return true;
  const std::vector<std::uint64_t> grouped = group_projects(game_folder);
  return std::find(grouped.begin(), grouped.end(), project) != grouped.end();
}

std::vector<std::string> pending_group_intents(const std::filesystem::path& game_folder) {
  std::vector<std::pair<std::uint64_t, std::string>> numbered;
  const std::optional<OpenFolder> work = open_work_of(game_folder);
  if (!work) return {};
  for (std::string& name : names_in(*work)) {
    const auto number = group_number(name);
    if (number && group_intent_name(*number) == name) numbered.emplace_back(*number, std::move(name));
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (auto& [number, name] : numbered) names.push_back(std::move(name));
  return names;
}

std::vector<std::uint64_t> pending_install_intents(const std::filesystem::path& game_folder) {
  std::vector<std::uint64_t> projects;
  const std::optional<OpenFolder> work = open_work_of(game_folder);
  if (!work) return projects;
  constexpr std::string_view kEnding = ".json";
  for (const std::string& listed : names_in(*work)) {
    std::string_view name = listed;
    // Anything under such a name counts: what is no file is kept aside as unreadable.
    if (!name.starts_with(kInstallIntentPrefix) || !name.ends_with(kEnding)) continue;
    name.remove_prefix(kInstallIntentPrefix.size());
    name.remove_suffix(kEnding.size());
    std::uint64_t project = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), project);
    if (name.empty() || error != std::errc() || end != name.data() + name.size()) continue;
    if (install_intent_name(project) == listed) projects.push_back(project);
  }
  const std::vector<std::uint64_t> grouped = group_projects(game_folder);
  projects.insert(projects.end(), grouped.begin(), grouped.end());
  std::sort(projects.begin(), projects.end());
  projects.erase(std::unique(projects.begin(), projects.end()), projects.end());
  return projects;
}

bool any_intent_left(const std::filesystem::path& game_folder) {
  const std::optional<OpenFolder> work = open_work_of(game_folder);
  if (!work) return false;
  const std::vector<std::string> names = names_in(*work);
  return std::any_of(names.begin(), names.end(), [](const std::string& listed) {
    const std::string_view name = listed;
    return (name.starts_with(kInstallIntentPrefix) && name.ends_with(".json")) || name == kRemovalIntentName;
  });
}

IntentOutcome settle_install_intent(GameFolderHandle& game, std::uint64_t project, const FileNameRules& rules,
                                    FileOps& ops, std::int64_t now_ms) {
  const std::filesystem::path& game_folder = game.path();
  return settle_intent_file(game, install_intent_name(project), std::to_string(project), project, rules, ops, now_ms,
                            [&](const InstallIntent& intent) {
                              return change_installed_record(game_folder, rules, ops, [&](InstalledRecord& record) {
                                std::erase_if(record, [&](const InstalledAddon& e) { return e.project == project; });
                                record.push_back(intent.entry);
                              });
                            });
}

SettledGroups settle_group_intents(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops,
                                   std::int64_t now_ms) {
  SettledGroups settled;
  for (const std::string& name : pending_group_intents(game.path())) {
    settle_group_file(game, name, rules, ops, now_ms, settled);
  }
  return settled;
}

IntentOutcome settle_own_intent(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops, std::int64_t now_ms) {
  return settle_intent_file(game, kOwnIntentName, kOwnStagingName, std::nullopt, rules, ops, now_ms,
                            [](const InstallIntent&) { return std::expected<void, FolderError>(); });
}

PendingRemoval read_removal_intent(GameFolderHandle& game, const FileNameRules& /*rules*/, FileOps& ops) {
  using P = PendingRemoval::Kind;
  const IntentText read = read_intent_text(game, kRemovalIntentName, ops);
  if (read.kind == IntentText::Kind::None) return {};
  if (read.kind == IntentText::Kind::Unreadable) return {P::Unreadable, {}, read.failure};
  bool newer = false;
  std::optional<RemovalIntent> intent;
  if (auto root = intent_root(read.text, kRemovalMarker, &newer)) intent = removal_intent_from_root(*root);
  if (newer) return {P::Newer, {}, {}};
  if (!intent) {
    const IntentOutcome kept = keep_unread_intent(game, kRemovalIntentName, ops);
    if (kept.kind == O::Stuck) return {P::Unreadable, {}, kept.failure};
    return {};
  }
  return {P::Read, std::move(*intent), {}};
}

IntentOutcome settle_removal_intent(GameFolderHandle& game, const FileNameRules& rules, FileOps& ops,
                                    std::int64_t now_ms) {
  using P = PendingRemoval::Kind;
  const PendingRemoval pending = read_removal_intent(game, rules, ops);
  switch (pending.kind) {
    case P::None:
      return outcome(O::None);
    case P::Newer:
      return outcome(O::Newer);
    case P::Unreadable:
      return stuck(pending.failure);
    case P::Read:
      break;
  }
  const auto record = read_installed_record_to_change(game.path(), rules, ops);
  if (!record) return stuck(record.error());
  const AddonWriteResult finished =
      finish_removal(game, removal_to_finish(pending.intent, *record), rules, ops, now_ms);
  if (finished.kind == R::CouldNotWrite) {
    return stuck(FolderError::write_failed({finished.failure.cause, finished.failure.code}));
  }
  return outcome(O::Finished);
}

AddonWriteResult resolve_install_intent(GameFolderHandle& game, std::uint64_t project, const FileNameRules& rules,
                                        FileOps& ops, std::int64_t now_ms) {
  IntentOutcome settled = settle_install_intent(game, project, rules, ops, now_ms);
  // Only the group file that holds the project is settled again.
  if (settled.kind == O::None) {
    auto work = game.work();
    for (const std::string& name : work ? pending_group_intents(game.path()) : std::vector<std::string>()) {
      auto text = intent_text_in(**work, name);
      auto installs = text ? group_from_text(*text, nullptr) : std::nullopt;
      if (!installs || std::none_of(installs->begin(), installs->end(),
                                    [&](const InstallIntent& install) { return install.entry.project == project; })) {
        continue;
      }
      SettledGroups group;
      settle_group_file(game, name, rules, ops, now_ms, group);
      for (const auto& [grouped, how] : group.installs) {
        if (grouped == project) settled = how;
      }
      if (group.newer) settled = outcome(O::Newer);
      if (group.unreadable) settled = stuck(*group.unreadable);
      break;
    }
  }
  switch (settled.kind) {
    case O::None:
    case O::TakenBack:
      return AddonWriteResult::of(R::NothingDone);
    case O::Finished:
      return AddonWriteResult::of(R::Installed);
    case O::Newer:
      return AddonWriteResult::could_not_write({WriteFailureKind::Unknown, 0, true});
    case O::Stuck:
      break;
  }
  AddonWriteFailure failure = write_failure_of(settled.failure);
  failure.kept = false;
  return AddonWriteResult::could_not_write(failure);
}

}  // namespace brenmar
