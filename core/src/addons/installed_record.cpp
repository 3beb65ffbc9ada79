#include "addons/installed_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "addons/folder_walks.h"
#include "addons/work_folder.h"
#include "file_names/relative_path.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "json/json_members.h"
#include "json/json_pull.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack/text_rules.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

constexpr std::string_view kTempPrefix = "installed.json.part";

// A whole number of at least 0 (see json_integer).
std::optional<std::uint64_t> safe_count(std::optional<double> number) {
  const std::optional<std::int64_t> n = number ? json_integer_of(*number) : std::nullopt;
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

namespace {

// The record's rules are written once, over a value however it is read: a document
// already parsed (an entry inside another document) or the record's text pulled a
// value at a time (the record itself, with no document built). A Value gives its text
// or number (none, or false, for another kind), goes through its elements or members
// (false for another kind, or when `each` refuses one), and skips a value nobody reads.
// Each member's value is read or skipped once.

class ParsedValue {
 public:
  explicit ParsedValue(const JsonValue& value) : value_(value) {}

  bool is_text() const { return value_.is_string(); }
  bool text(std::string& out) const {
    const std::string* text = value_.as_string();
    if (text == nullptr) return false;
    out = *text;
    return true;
  }
  std::optional<double> number() const {
    const double* number = value_.as_number();
    return number == nullptr ? std::nullopt : std::optional<double>(*number);
  }
  bool skip() const { return true; }
  template <class Each>
  bool each_element(Each each) const {
    const JsonArray* elements = value_.as_array();
    if (elements == nullptr) return false;
    for (const JsonValue& element : *elements) {
      ParsedValue value(element);
      if (!each(value)) return false;
    }
    return true;
  }
  template <class Each>
  bool each_member(Each each) const {
    const JsonObject* members = value_.as_object();
    if (members == nullptr) return false;
    for (const JsonMember& member : *members) {
      ParsedValue value(member.value);
      if (!each(std::string_view(member.key), value)) return false;
    }
    return true;
  }

 private:
  const JsonValue& value_;
};

class PulledValue {
 public:
  explicit PulledValue(JsonPull& pull) : pull_(pull) {}

  bool is_text() const { return pull_.peek() == JsonKind::String; }
  bool text(std::string& out) const { return pull_.text(out); }
  std::optional<double> number() const {
    double number = 0;
    if (!pull_.number(number)) return std::nullopt;
    return number;
  }
  bool skip() const { return pull_.skip(); }
  template <class Each>
  bool each_element(Each each) const {
    if (!pull_.begin_array()) return false;
    PulledValue value(pull_);
    while (pull_.next_element()) {
      if (!each(value)) return false;
    }
    return !pull_.failed();
  }
  // `key` lasts until the member's value is read.
  template <class Each>
  bool each_member(Each each) const {
    if (!pull_.begin_object()) return false;
    PulledValue value(pull_);
    std::string_view key;
    while (pull_.next_member(key)) {
      if (!each(key, value)) return false;
    }
    return !pull_.failed();
  }

 private:
  JsonPull& pull_;
};

template <class Value>
bool read_count(const Value& value, std::uint64_t& out) {
  const std::optional<std::uint64_t> n = safe_count(value.number());
  if (n) out = *n;
  return n.has_value();
}

template <class Value>
bool read_folder_name(const Value& value, std::string& out) {
  return value.text(out) && is_valid_folder_key(out);
}

template <class Value>
bool read_file(const Value& value, InstalledFile& file) {
  bool path = false;
  bool sha256 = false;
  bool size = false;
  bool modified = false;
  const bool read = value.each_member([&](std::string_view key, const Value& member) {
    if (key == "path") return path = member.text(file.path);
    if (key == "sha256") return sha256 = member.text(file.sha256);
    if (key == "size") return size = read_count(member, file.size);
    if (key == "modified") {
      const std::optional<double> number = member.number();
      const std::optional<std::int64_t> n = number ? json_integer_of(*number) : std::nullopt;
      if (n) file.modified = *n;
      return modified = n.has_value();
    }
    return member.skip();
  });
  return read && path && sha256 && size && modified;
}

template <class Value>
bool read_entry(const Value& value, InstalledAddon& entry) {
  bool folders = false;
  bool files = false;
  bool project = false;
  bool file = false;
  bool size = false;
  bool sha256 = false;
  const bool read = value.each_member([&](std::string_view key, const Value& member) {
    if (key == "folders") {
      return folders = member.each_element(
                 [&](const Value& folder) { return read_folder_name(folder, entry.folders.emplace_back()); });
    }
    if (key == "files") {
      entry.files.reserve(8);  // an add-on holds a few files at least; spares the first regrowths
      return files = member.each_element([&](const Value& f) { return read_file(f, entry.files.emplace_back()); });
    }
    if (key == "project") return project = read_count(member, entry.project);
    if (key == "file") return file = read_count(member, entry.file);
    if (key == "size") return size = read_count(member, entry.size);
    if (key == "sha256") return sha256 = member.text(entry.sha256);
    if (key == "version") {
      // A version that breaks the rule costs only the version.
      if (!member.is_text()) return member.skip();
      std::string version;
      if (!member.text(version)) return false;
      if (is_valid_display_name(version)) entry.version = std::move(version);
      return true;
    }
    return member.skip();
  });
  return read && folders && files && project && file && size && sha256;
}

}  // namespace

std::optional<std::string> read_installed_folder_name(const JsonValue& value) {
  std::string name;
  if (!read_folder_name(ParsedValue(value), name)) return std::nullopt;
  return name;
}

std::optional<InstalledFile> read_installed_file(const JsonValue& value) {
  InstalledFile file;
  if (!read_file(ParsedValue(value), file)) return std::nullopt;
  return file;
}

std::optional<InstalledAddon> read_installed_entry(const JsonValue& value) {
  InstalledAddon entry;
  if (!read_entry(ParsedValue(value), entry)) return std::nullopt;
  return entry;
}

std::optional<InstalledRecord> parse_installed_record(std::string_view text) {
  // Read as it is pulled: one bad entry, or a fault anywhere in the text, discards the
  // whole record.
  JsonPull pull(text, kInstalledRecordCap, kInstalledRecordDepth);
  InstalledRecord record;
  bool marker = false;
  bool addons = false;
  const bool read = PulledValue(pull).each_member([&](std::string_view key, const PulledValue& member) {
    if (key == "installed") {
      const std::optional<double> number = member.number();
      return marker = number == 1.0;
    }
    if (key == "addons") {
      return addons = member.each_element(
                 [&](const PulledValue& element) { return read_entry(element, record.emplace_back()); });
    }
    return member.skip();
  });
  if (!read || !marker || !addons || !pull.finish()) return std::nullopt;
  return record;
}

InstalledRecord installed_record_from_text(std::string_view text) {
  return parse_installed_record(text).value_or(InstalledRecord{});
}

namespace {

constexpr std::string_view kRecordName = "installed.json";

// The record's folder, the work folder of the game folder at `game_folder`, opened
// from the game folder and never through a link; none when it is missing. Link for a
// link there, NotAFolder for anything else that is no folder.
// The rules are those of the readers and writers; a view passes none.
std::expected<std::optional<OpenFolder>, FolderError> record_folder_of(const std::filesystem::path& game_folder,
                                                                       const FileNameRules* rules) {
  if (rules != nullptr) {
    if (auto relative = checked_relative_path(kInstalledRecordPath, *rules); !relative) {
      return std::unexpected(relative.error());
    }
  }
  auto root = OpenFolder::open(game_folder);
  if (!root) return std::unexpected(folder_write_error(root.error()));
  auto info = root->look(kWorkFolder);
  if (!info) {
    if (info.error() == ENOENT) return std::optional<OpenFolder>();
    return std::unexpected(folder_write_error(info.error()));
  }
  if (info->type == EntryType::Link || (rules != nullptr && rules->is_reparse_point(*info)))
    return std::unexpected(FolderError::of(K::Link));
  if (info->type != EntryType::Folder) return std::unexpected(FolderError::of(K::NotAFolder));
  auto work = root->child(kWorkFolder);
  if (!work) {
    if (work.error() == ELOOP || work.error() == ENOTDIR) return std::unexpected(FolderError::of(K::Link));
    return std::unexpected(folder_write_error(work.error()));
  }
  return std::optional<OpenFolder>(std::move(*work));
}

// The entries of a record the reader refuses that read on their own, in record order:
// none when the text is no record document at all.
InstalledRecord entries_that_read(std::string_view text) {
  auto document = json_parse(text, kInstalledRecordCap, kInstalledRecordDepth);
  if (!document) return {};
  const JsonValue* marker = json_member(*document, "installed");
  const JsonValue* addons = json_member(*document, "addons");
  if (marker == nullptr || marker->as_number() == nullptr || *marker->as_number() != 1.0 || addons == nullptr ||
      addons->as_array() == nullptr) {
    return {};
  }
  InstalledRecord record;
  for (const JsonValue& element : *addons->as_array()) {
    if (auto entry = read_installed_entry(element)) record.push_back(std::move(*entry));
  }
  return record;
}

// Link when the record's name in `work` is a link: never read, replaced or kept aside.
std::expected<void, FolderError> record_no_link(const OpenFolder& work, const FileNameRules& rules) {
  auto info = work.look(kRecordName);
  if (info && (info->type == EntryType::Link || rules.is_reparse_point(*info))) {
    return std::unexpected(FolderError::of(K::Link));
  }
  return {};
}

// The record written whole into the open work folder `work`.
std::expected<void, FolderError> write_record_in(const OpenFolder& work, std::span<const InstalledAddon> entries,
                                                 const FileNameRules& rules, FileOps& ops) {
  // The temporary name is checked as well, though the replace makes it unique.
  if (auto temp = checked_relative_path(std::string(kInstalledRecordPath) + ".part", rules); !temp) {
    return std::unexpected(temp.error());
  }
  // A text the reader would refuse would lose every entry at its next read, so it is
  // never written and the old file stays.
  const FolderError unreadable = FolderError::write_failed({WriteFailureKind::Unknown, 0});
  if (!std::all_of(entries.begin(), entries.end(), reads_back)) return std::unexpected(unreadable);
  const std::string text = json_write(installed_record_json(entries));
  if (text.size() > kInstalledRecordCap) return std::unexpected(unreadable);
  if (auto no_link = record_no_link(work, rules); !no_link) return no_link;
  // Temporary files left by a write that never finished (the program stopped) go
  // before this one.
  if (auto written = replace_file_in(ops, work, kRecordName, text, kTempPrefix); !written) {
    return std::unexpected(folder_write_error(written.error()));
  }
  return {};
}

// The record read from the open work folder `work`, one it cannot take kept aside there.
std::expected<RecordToChange, FolderError> read_record_in(const OpenFolder& work, const FileNameRules& rules,
                                                          FileOps& ops) {
  if (auto no_link = record_no_link(work, rules); !no_link) return std::unexpected(no_link.error());
  auto text = ops.read_file_in(work, kRecordName, kInstalledRecordCap);
  if (!text) {
    if (text.error() == ENOENT) return RecordToChange{};
    // Something the reader can never take: kept, and a new record begins.
    if (text.error() != EINVAL && text.error() != EFBIG) return std::unexpected(folder_write_error(text.error()));
  } else if (auto record = parse_installed_record(*text)) {
    return RecordToChange{std::move(*record), false};
  }
  if (auto kept = keep_unread_file_in(work, kRecordName, ops); !kept) return std::unexpected(kept.error());
  // The entries that read are written back at once: a later change reads them from the
  // record's place, and only the refused entries are lost (their add-ons are matched
  // by their folders again).
  InstalledRecord carried = text ? entries_that_read(*text) : InstalledRecord{};
  if (!carried.empty()) {
    if (auto written = write_record_in(work, carried, rules, ops); !written) return std::unexpected(written.error());
  }
  return RecordToChange{std::move(carried), true};
}

}  // namespace

InstalledRecord read_installed_record(const std::filesystem::path& game_folder) {
  // A work folder that is a link is not the program's: no writer goes through it.
  auto work = record_folder_of(game_folder, nullptr);
  if (!work || !*work) return {};
  auto text = read_regular_file_at((*work)->fd(), std::string(kRecordName).c_str(), kInstalledRecordCap);
  if (!text) return {};
  return installed_record_from_text(*text);
}

std::expected<InstalledRecord, FolderError> read_installed_record_to_change(const std::filesystem::path& game_folder,
                                                                            const FileNameRules& rules, FileOps& ops) {
  auto read = read_installed_record_keeping_aside(game_folder, rules, ops);
  if (!read) return std::unexpected(read.error());
  return std::move(read->record);
}

std::expected<RecordToChange, FolderError> read_installed_record_keeping_aside(const std::filesystem::path& game_folder,
                                                                               const FileNameRules& rules,
                                                                               FileOps& ops) {
  auto work = record_folder_of(game_folder, &rules);
  // A file where the work folder goes holds no record, and nor does a missing folder.
  if (!work && work.error().kind == FolderError::Kind::NotAFolder) return RecordToChange{};
  if (!work) return std::unexpected(work.error());
  if (!*work) return RecordToChange{};
  return read_record_in(**work, rules, ops);
}

std::expected<void, FolderError> change_installed_record(const std::filesystem::path& game_folder,
                                                         const FileNameRules& rules, FileOps& ops,
                                                         const std::function<void(InstalledRecord&)>& change) {
  auto work = record_folder_of(game_folder, &rules);
  if (!work && work.error().kind != K::NotAFolder) return std::unexpected(work.error());
  // No work folder holds no record; a change of it cannot be written.
  if (!work || !*work) {
    InstalledRecord changed;
    change(changed);
    if (changed.empty()) return {};
    return std::unexpected(work ? folder_write_error(ENOENT) : work.error());
  }
  // Read and written through the one open folder: a work folder swapped meanwhile is
  // neither read from nor written to.
  auto record = read_record_in(**work, rules, ops);
  if (!record) return std::unexpected(record.error());
  InstalledRecord changed = record->record;
  change(changed);
  if (changed == record->record) return {};
  return write_record_in(**work, changed, rules, ops);
}

HeldRecord::HeldRecord(const GameFolderHandle& game, const FileNameRules& rules, FileOps& ops)
    : game_(game), rules_(rules), ops_(ops) {}

std::optional<HeldRecord::Identity> HeldRecord::identity() const {
  auto work = game_.work();
  if (!work) return std::nullopt;
  struct stat st {};
  if (::fstatat((*work)->fd(), std::string(kRecordName).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Identity{};
    return std::nullopt;
  }
  return Identity{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::expected<RecordToChange, FolderError> HeldRecord::read_from_disk() {
  auto work = game_.work();
  // A game folder with no work folder of its own (read only) holds no record.
  if (!work) return read_installed_record_keeping_aside(game_.path(), rules_, ops_);
  return read_record_in(**work, rules_, ops_);
}

std::expected<const InstalledRecord*, FolderError> HeldRecord::read() {
  const std::optional<Identity> before = identity();
  if (record_ && left_ && before == left_) return &*record_;
  record_.reset();
  left_.reset();
  auto read = read_from_disk();
  if (!read) return std::unexpected(read.error());
  kept_aside_ = kept_aside_ || read->kept_aside;
  record_ = std::move(read->record);
  // Kept only when the file stood still while it was read.
  const std::optional<Identity> after = identity();
  if (before && before == after) left_ = after;
  return &*record_;
}

std::expected<void, FolderError> HeldRecord::change(const std::function<void(InstalledRecord&)>& change) {
  auto current = read();
  if (!current) return std::unexpected(current.error());
  InstalledRecord changed = **current;
  change(changed);
  if (changed == **current) return {};
  auto work = game_.work();
  if (!work) return std::unexpected(work.error());
  if (auto written = write_record_in(**work, changed, rules_, ops_); !written) {
    // What the file holds now is read again.
    left_.reset();
    return written;
  }
  record_ = std::move(changed);
  left_ = identity();
  return {};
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
