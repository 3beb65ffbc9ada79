#include "game/toc.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "files/files.h"
#include "game/name_lookup.h"
#include "json/json_reader.h"
#include "text/text_case.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

constexpr std::string_view kTitleTag = "## Title:";
constexpr std::string_view kVersionTag = "## Version:";
constexpr std::string_view kWagoTag = "## X-Wago-ID:";

bool ends_with_toc(std::string_view name) {
  return name.size() >= 4 && ascii_iequals(name.substr(name.size() - 4), ".toc");
}

bool is_exact_toc_name(std::string_view folder_name, std::string_view file_name) {
  return file_name.size() == folder_name.size() + 4 && ends_with_toc(file_name) &&
         ascii_iequals(file_name.substr(0, folder_name.size()), folder_name);
}

// Calls `line_fn` with each trimmed line of a TOC text until it returns false.
template <class LineFn>
void for_each_line(std::string_view text, LineFn line_fn) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (!line_fn(trim_unicode_space(text.substr(0, end)))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Some editors begin a file with one; it would hide the tag on the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The TOC text of a file's bytes as read (none when the read failed).
std::optional<std::string> toc_text_of(std::expected<std::string, int> bytes) {
  if (!bytes) return std::nullopt;
  if (bytes->starts_with(kByteOrderMark)) bytes->erase(0, kByteOrderMark.size());
  return decode_toc_text(std::move(*bytes));
}

std::optional<std::string> read_toc_text(const std::filesystem::path& path) {
  return toc_text_of(read_regular_file(path, kTocCap));
}

// The title of a title line's value: codes removed, trimmed, none when empty.
std::optional<std::string> title_of_value(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string stripped = strip_title_codes(*value);
  std::string_view title = trim_unicode_space(stripped);
  if (title.empty()) return std::nullopt;
  return std::string(title);
}

// The version of a version line's value: trimmed, none when empty.
std::optional<std::string> version_of_value(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view version = trim_unicode_space(*value);
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

bool is_wago_id_line(std::string_view line) {
  return line.starts_with(kWagoTag) && !trim_unicode_space(line.substr(kWagoTag.size())).empty();
}

// What the three readers take from one text, in one pass over its lines: the values of
// its first title line and first version line, and whether it has an id line with a
// value. The tags differ from their first bytes after "## ", so a line is one at most.
struct TocLines {
  std::optional<std::string_view> title;
  std::optional<std::string_view> version;
  bool has_wago_id = false;
};

TocLines scan_toc_lines(std::string_view text) {
  TocLines found;
  for_each_line(text, [&](std::string_view line) {
    if (!found.title && line.starts_with(kTitleTag)) {
      found.title = line.substr(kTitleTag.size());
    } else if (!found.version && line.starts_with(kVersionTag)) {
      found.version = line.substr(kVersionTag.size());
    } else if (!found.has_wago_id && is_wago_id_line(line)) {
      found.has_wago_id = true;
    }
    return !(found.title && found.version && found.has_wago_id);
  });
  return found;
}

// The three readers at once over `count` TOC files in reading order, the text of the
// i-th given by `text_of(i)` (none when it does not read).
template <class TextOf>
AddonTocSummary summarize_toc_texts(std::size_t count, TextOf text_of) {
  AddonTocSummary summary;
  summary.has_toc = count > 0;
  bool version_found = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::string> text = text_of(i);
    if (!text) continue;
    const TocLines lines = scan_toc_lines(*text);
    if (!summary.title) summary.title = title_of_value(lines.title);
    if (!version_found) {
      if (auto version = version_of_value(lines.version)) {
        summary.version = std::move(*version);
        version_found = true;
      }
    }
    summary.has_wago_id = summary.has_wago_id || lines.has_wago_id;
  }
  return summary;
}

// An add-on folder opened for a scan: the exact spelling at once (a link or a file is
// refused), a case twin only when there is no entry of that name at all.
struct OpenedAddonFolder {
  UniqueFd fd;
  std::optional<std::filesystem::path> twin;  // the folder's path when it is a case twin
  std::string on_disk;                        // its name as spelled on disk
};

std::optional<OpenedAddonFolder> open_addon_folder(const std::filesystem::path& addons_folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string path = addons_folder.native();
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  auto fd = open_real_folder(AT_FDCWD, path.c_str());
  if (!fd && fd.error() == ENOENT) {
    std::optional<std::filesystem::path> twin = find_entry_ignoring_case(addons_folder, name);
    if (!twin) return std::nullopt;
    fd = open_real_folder(AT_FDCWD, twin->c_str());
    if (!fd) return std::nullopt;
    std::string on_disk = twin->filename().native();
    return OpenedAddonFolder{std::move(*fd), std::move(twin), std::move(on_disk)};
  }
  if (!fd) return std::nullopt;
  return OpenedAddonFolder{std::move(*fd), std::nullopt, std::string(name)};
}

// The TOC files among a listing of the add-on folder named `on_disk`, in reading order.
std::vector<const LookedEntry*> toc_entries(const std::vector<LookedEntry>& entries, std::string_view on_disk) {
  std::vector<const LookedEntry*> tocs;
  for (const LookedEntry& e : entries) {
    if (e.type == EntryType::File && is_addon_toc_name(on_disk, e.name)) tocs.push_back(&e);
  }
  // The file named exactly after the folder first, then the others by name bytes.
  std::sort(tocs.begin(), tocs.end(), [&](const LookedEntry* a, const LookedEntry* b) {
    const bool a_exact = is_exact_toc_name(on_disk, a->name);
    if (a_exact != is_exact_toc_name(on_disk, b->name)) return a_exact;
    return a->name < b->name;
  });
  return tocs;
}

// The value of the first line tagged `tag`, trimmed; none without such a line.
std::optional<std::string_view> first_tag_value(std::string_view text, std::string_view tag) {
  std::optional<std::string_view> value;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with(tag)) return true;
    value = line.substr(tag.size());
    return false;
  });
  return value;
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
  return pos >= text.size() || (static_cast<std::uint8_t>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace

std::string decode_toc_text(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  return utf8_lossy(bytes);
}

std::optional<std::string> toc_title_from_text(std::string_view text) {
  return title_of_value(first_tag_value(text, kTitleTag));
}

std::optional<std::string> toc_version_from_text(std::string_view text) {
  return version_of_value(first_tag_value(text, kVersionTag));
}

bool toc_text_has_wago_id(std::string_view text) {
  bool found = false;
  for_each_line(text, [&](std::string_view line) {
    found = is_wago_id_line(line);
    return !found;
  });
  return found;
}

std::optional<std::filesystem::path> addons_folder_of(const std::filesystem::path& game_folder) {
  auto folder = find_path_ignoring_case(game_folder, "Interface/AddOns");
  if (!folder || !is_real_folder(*folder)) return std::nullopt;
  return folder;
}

bool is_addon_toc_name(std::string_view folder_name, std::string_view file_name) {
  if (folder_name.empty() || !is_valid_utf8(file_name)) return false;
  if (is_exact_toc_name(folder_name, file_name)) return true;
  // Folder name, "-" or "_", then anything ending in ".toc".
  if (file_name.size() < folder_name.size() + 5) return false;
  if (!ascii_iequals(file_name.substr(0, folder_name.size()), folder_name)) return false;
  const char separator = file_name[folder_name.size()];
  return (separator == '-' || separator == '_') && ends_with_toc(file_name);
}

std::vector<std::filesystem::path> scan_addons_folder(const std::filesystem::path& addons_folder,
                                                      std::string_view name) {
  std::vector<std::filesystem::path> files;
  std::optional<OpenedAddonFolder> folder = open_addon_folder(addons_folder, name);
  if (!folder) return files;
  const auto entries = read_open_folder(folder->fd.get(), false);
  if (!entries) return files;
  // The TOC names follow the folder as it is named on disk.
  const std::vector<const LookedEntry*> tocs = toc_entries(*entries, folder->on_disk);
  const std::filesystem::path path = folder->twin.value_or(addons_folder / name);
  files.reserve(tocs.size());
  for (const LookedEntry* e : tocs) files.push_back(path / e->name);
  return files;
}

AddonFolderRead read_addon_folder(const std::filesystem::path& addons_folder, std::string_view name, bool read_fields) {
  AddonFolderRead read;
  std::optional<OpenedAddonFolder> folder = open_addon_folder(addons_folder, name);
  if (!folder) return read;
  auto entries = read_open_folder(folder->fd.get(), true);
  if (!entries) return read;
  const std::vector<const LookedEntry*> tocs = toc_entries(*entries, folder->on_disk);
  if (read_fields) {
    const int fd = folder->fd.get();
    read.fields = summarize_toc_texts(tocs.size(), [&](std::size_t i) {
      return toc_text_of(read_regular_file_at(fd, tocs[i]->name.c_str(), kTocCap));
    });
  }
  read.fields.has_toc = !tocs.empty();
  if (folder->twin.has_value()) return read;
  LookedFolder& kept = read.entries.emplace();
  // A walk that goes down into a sub-folder opens the folder again and checks it is
  // still this one.
  struct stat st {};
  const bool goes_down =
      std::any_of(entries->begin(), entries->end(), [](const LookedEntry& e) { return e.type == EntryType::Folder; });
  if (goes_down && ::fstat(folder->fd.get(), &st) == 0) {
    kept.device = st.st_dev;
    kept.inode = st.st_ino;
  }
  kept.entries = std::move(*entries);
  return read;
}

std::vector<std::filesystem::path> addon_toc_files(const std::filesystem::path& game_folder, std::string_view name) {
  auto addons = addons_folder_of(game_folder);
  if (!addons) return {};
  return scan_addons_folder(*addons, name);
}

bool addon_folder_has_entries(const std::filesystem::path& addons_folder, std::string_view name) {
  return !scan_addons_folder(addons_folder, name).empty();
}

std::string strip_title_codes(std::string_view value) {
  std::string out;
  bool colour = false;
  bool visible = false;
  auto append_chunk = [&](std::string_view chunk) {
    if (!colour) {
      out.append(chunk);
      if (!trim_unicode_space(chunk).empty()) visible = true;
    } else if (!visible) {
      out.append(chunk);
    }
  };
  std::size_t pos = 0;
  while (true) {
    const std::size_t bar = value.find('|', pos);
    if (bar == std::string_view::npos) {
      append_chunk(value.substr(pos));
      return out;
    }
    append_chunk(value.substr(pos, bar - pos));
    const std::size_t code = bar + 1;
    if (code >= value.size()) return out;
    switch (value[code]) {
      case 'c':
        if (value.size() - (code + 1) >= 8 && is_char_boundary(value, code + 9)) {
          pos = code + 9;
          colour = true;
        } else {
          pos = code;
        }
        break;
      case 'r':
        pos = code + 1;
        colour = false;
        break;
      case 'T':
      case 'A': {
        const char close[] = {'|', value[code] == 'T' ? 't' : 'a'};
        const std::size_t end = value.find(std::string_view(close, 2), code + 1);
        if (end == std::string_view::npos) return out;
        pos = end + 2;
        break;
      }
      case '|':
        append_chunk("|");
        pos = code + 1;
        break;
      default:
        pos = code;
        break;
    }
  }
}

std::optional<std::string> read_toc_title(const std::filesystem::path& game_folder, std::string_view name) {
  for (const auto& file : addon_toc_files(game_folder, name)) {
    auto text = read_toc_text(file);
    if (!text) continue;
    if (auto title = toc_title_from_text(*text)) return title;
  }
  return std::nullopt;
}

std::string toc_title_or_folder(const std::filesystem::path& game_folder, std::string_view name) {
  if (auto title = read_toc_title(game_folder, name)) return std::move(*title);
  return std::string(name);
}

std::optional<std::string> read_toc_version(const std::filesystem::path& game_folder, std::string_view name) {
  const auto files = addon_toc_files(game_folder, name);
  if (files.empty()) return std::nullopt;
  for (const auto& file : files) {
    auto text = read_toc_text(file);
    if (!text) continue;
    if (auto version = toc_version_from_text(*text)) return version;
  }
  return std::string();
}

bool any_toc_has_wago_id(const std::filesystem::path& game_folder, std::string_view name) {
  for (const auto& file : addon_toc_files(game_folder, name)) {
    auto text = read_toc_text(file);
    if (text && toc_text_has_wago_id(*text)) return true;
  }
  return false;
}

AddonTocSummary read_addon_toc_summary(const std::filesystem::path& addons_folder, std::string_view name) {
  return summarize_toc_files(scan_addons_folder(addons_folder, name));
}

AddonTocSummary summarize_toc_files(std::span<const std::filesystem::path> files) {
  return summarize_toc_texts(files.size(), [&](std::size_t i) { return read_toc_text(files[i]); });
}

std::optional<std::int64_t> pack_lua_modified_ms(const std::filesystem::path& game_folder) {
  auto addons = addons_folder_of(game_folder);
  if (!addons) return std::nullopt;
  auto path = find_path_ignoring_case(*addons, "BrenmarUI/Pack.lua");
  if (!path) return std::nullopt;
  auto info = look_no_follow(*path);
  if (!info || info->type != EntryType::File || info->modified_ms < 0) return std::nullopt;
  return info->modified_ms;
}

}  // namespace brenmar
