/*
 * Reads, stamps and installs the program's own add-ons, which are recognised by a mark line in
 * their TOC file. A staged copy is opened and checked for the mark, gets its version and
 * environment lines and possibly a Pack.lua, and is then moved into AddOns by install_own_folders
 * under an intent file that describes the move. What stands in AddOns under an add-on's name must
 * carry the mark too, or the install stops before the staged copy is written to. The last
 * functions compare an installed stamp with a wanted one.
 */
#include "addons/toc_stamp.h"

#include <cerrno>
#include <limits>
#include <vector>

#include "addons/folder_moves.h"
#include "addons/install_archive.h"
#include "addons/install_intent.h"
#include "addons/work_folder.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "game/toc.h"
#include "hash/sha256.h"
#include "text/decimal.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

using K = FolderError::Kind;

constexpr std::string_view kEnvironmentTag = "## X-Brenmar-Environment:";
constexpr std::string_view kBuildTag = "## X-Brenmar-Version:";

// The mark must be a whole line of its own. Only space at the end is ignored, so an indented mark
// does not count.
bool toc_is_marked(std::string_view bytes, const OwnAddon& addon) {
  const std::string text = decode_toc_text(std::string(bytes));
  bool marked = false;
  for_each_toc_line(text, [&](std::string_view line) {
    if (trim_unicode_space_end(line) == addon.mark_line) marked = true;
  });
  return marked;
}

}  // namespace

const OwnAddon* find_own_addon(std::string_view key) {
  for (const OwnAddon* addon : {&kMainAddon, &kDataAddon, &kCreatorAddon}) {
    if (addon->key == key) return addon;
  }
  return nullptr;
}

// The exact spelling wins; only when it is absent is the first twin under the file name rules
// taken. A failed search for twins reads as no entry.
std::optional<std::filesystem::path> entry_as_spelled(const std::filesystem::path& folder, std::string_view name,
                                                      const FileNameRules& rules) {
  if (look_no_follow(folder / name)) return folder / name;
  auto twins = find_name_twins(folder, name, rules);
  if (!twins || twins->empty()) return std::nullopt;
  return folder / twins->front();
}

std::optional<std::string> read_marked_toc(const std::filesystem::path& folder, const OwnAddon& addon,
                                           const FileNameRules& rules) {
  auto path = entry_as_spelled(folder, addon.toc_file, rules);
  if (!path) return std::nullopt;
  auto info = look_no_follow(*path);
  // Links, folders and files above the cap are refused before anything is read.
  if (!info || is_link_entry(*info, rules) || info->type != EntryType::File || info->size > kTocCap)
    return std::nullopt;
  auto bytes = read_file_limited(*path, kTocCap);
  if (!bytes || !toc_is_marked(*bytes, addon)) return std::nullopt;
  return bytes;
}

// Does what entry_as_spelled does, but looks inside a folder already held open and gives back a
// name instead of a path.
std::optional<std::string> entry_as_spelled_in(const OpenFolder& folder, std::string_view name,
                                               const FileNameRules& rules) {
  if (folder.look(name)) return std::string(name);
  auto twins = find_name_twins(folder, name, rules);
  if (!twins || twins->empty()) return std::nullopt;
  return twins->front();
}

std::optional<std::string> read_marked_toc_in(const OpenFolder& folder, const OwnAddon& addon,
                                              const FileNameRules& rules) {
  auto name = entry_as_spelled_in(folder, addon.toc_file, rules);
  if (!name) return std::nullopt;
  auto info = folder.look(*name);
  if (!info || is_link_entry(*info, rules) || info->type != EntryType::File || info->size > kTocCap)
    return std::nullopt;
  // Read through the open folder's descriptor, so the file comes from the folder that was looked
  // at even if its path leads elsewhere by now. The cap applies again because the file may have
  // grown since the look.
  auto bytes = read_regular_file_at(folder.fd(), name->c_str(), kTocCap);
  if (!bytes) return std::nullopt;
  if (!toc_is_marked(*bytes, addon)) return std::nullopt;
  return std::move(*bytes);
}

// The first line with the tag decides, and later ones are ignored. A tag with nothing after it
// gives an empty string, not none.
std::optional<std::string> first_toc_value(std::string_view text, std::string_view tag) {
  std::optional<std::string> value;
  for_each_toc_line(text, [&](std::string_view line) {
    const std::string_view trimmed = trim_unicode_space(line);
    if (!value && trimmed.starts_with(tag)) value = std::string(trim_unicode_space(trimmed.substr(tag.size())));
  });
  return value;
}

std::optional<std::string> read_environment_line(std::string_view text) {
  return first_toc_value(text, kEnvironmentTag);
}

// Unlike first_toc_value, a line whose number does not parse leaves the value unset, so a later
// line can still supply it. A single leading plus is dropped: "+42" reads as 42.
std::optional<std::uint64_t> read_version_line(std::string_view text) {
  std::optional<std::uint64_t> value;
  for_each_toc_line(text, [&](std::string_view line) {
    const std::string_view trimmed = trim_unicode_space(line);
    if (!value && trimmed.starts_with(kBuildTag)) {
      std::string_view number = trim_unicode_space(trimmed.substr(kBuildTag.size()));
      if (number.starts_with('+')) number.remove_prefix(1);
      value = parse_decimal(number);
    }
  });
  return value;
}

// There are three outcomes: a stamp, an empty optional when AddOns or the add-on is not there, and
// an error. Something under the add-on's name that is a link, is not a folder or lacks a marked
// TOC gives NotOurs, so callers do not mistake it for a free place.
std::expected<std::optional<InstalledStamp>, FolderError> read_toc_fields(const std::filesystem::path& game_folder,
                                                                          const OwnAddon& addon,
                                                                          const FileNameRules& rules) {
  auto root = OpenFolder::open(game_folder);
  if (!root) {
    if (root.error() == ENOTDIR) return std::unexpected(FolderError::of(K::RootNotFolder));
    return std::unexpected(io_error_text(root.error()));
  }
  auto addons = find_addons_in(*root, rules);
  if (!addons) return std::unexpected(addons.error());
  if (!*addons) return std::optional<InstalledStamp>();
  // Each part looked at and read in the open folder above it.
  auto name = entry_as_spelled_in(**addons, addon.folder, rules);
  if (!name) return std::optional<InstalledStamp>();
  auto info = (*addons)->look(*name);
  if (!info) return std::optional<InstalledStamp>();
  if (is_link_entry(*info, rules) || info->type != EntryType::Folder)
    return std::unexpected(FolderError::of(K::NotOurs));
  auto folder = (*addons)->child(*name);
  if (!folder) return std::unexpected(FolderError::of(K::NotOurs));
  auto bytes = read_marked_toc_in(*folder, addon, rules);
  if (!bytes) return std::unexpected(FolderError::of(K::NotOurs));
  const std::string text = decode_toc_text(std::move(*bytes));
  // A missing version line becomes 0, which makes the add-on older than any stamp number above 0.
  return std::optional<InstalledStamp>(
      InstalledStamp{**addons / *name, read_environment_line(text), read_version_line(text).value_or(0)});
}

// Drops each line that starts with the prefix and puts a fresh one after each mark line. With mark
// "M", prefix "P: " and value "2", the lines M, "P: 1", X become M, "P: 2", X. A text without the
// mark line loses its old lines and gains none.
std::string rewrite_toc_line(std::string_view text, std::string_view mark_line, std::string_view prefix,
                             std::string_view value) {
  // One CRLF anywhere in the text is enough for the added lines to end in CRLF.
  const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  // Trimmed so that an old line with the tag but no value, and so perhaps no space after it, is
  // dropped as well.
  const std::string_view key = trim_unicode_space_end(prefix);
  std::string out;
  out.reserve(text.size() + prefix.size() + value.size() + 2);
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t length = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(0, length);
    text.remove_prefix(length);
    if (trim_unicode_space(line).starts_with(key)) continue;
    out += line;
    if (trim_unicode_space_end(line) == mark_line) {
      // A mark line that ends the text without a line break needs one first, or the new line would
      // run on from it.
      if (lf == std::string_view::npos) out += eol;
      out += prefix;
      out += value;
      out += eol;
    }
  }
  return out;
}

// Each rewrite inserts directly after the mark line, so the last one written stands first: mark,
// environment, build, version.
std::string stamp_toc_text(std::string_view text, std::string_view mark_line, const AddonStamp& stamp) {
  const std::string number = std::to_string(stamp.number);
  std::string out = rewrite_toc_line(text, mark_line, kVersionLine, number);
  out = rewrite_toc_line(out, mark_line, kBuildLine, number);
  return rewrite_toc_line(out, mark_line, kEnvironmentLine, stamp.environment);
}

std::expected<void, FolderError> write_whole_file_in(const OpenFolder& folder, std::string_view name,
                                                     std::string_view bytes, FileOps& ops) {
  auto fd = ops.create_file_in(folder, name, CreateMode::Replace);
  if (!fd) return std::unexpected(folder_write_error(fd.error()));
  auto written = ops.write(fd->get(), as_bytes(bytes));
  // Closed before either result is looked at, so a failed write does not leave the file open. The
  // write error is the one reported when both fail.
  auto closed = ops.close_file(std::move(*fd));
  if (!written) return std::unexpected(folder_write_error(written.error()));
  if (!closed) return std::unexpected(folder_write_error(closed.error()));
  return {};
}

std::expected<void, FolderError> stamp_staged(const OwnAddon& addon, const OpenFolder& staged,
                                              const std::optional<AddonStamp>& stamp,
                                              std::optional<std::string_view> pack_lua, const FileNameRules& rules,
                                              FileOps& ops) {
  // The mark is checked before anything is written, even when there is no stamp and only Pack.lua
  // is to be replaced.
  auto staged_toc = read_marked_toc_in(staged, addon, rules);
  if (!staged_toc) return std::unexpected(FolderError::of(K::NotOurs));
  if (stamp) {
    const std::string text = stamp_toc_text(decode_toc_text(std::move(*staged_toc)), addon.mark_line, *stamp);
    // The spelling already in the folder is kept, so a TOC file in other letter case is replaced
    // and does not get a second file beside it.
    const std::string toc = entry_as_spelled_in(staged, addon.toc_file, rules).value_or(std::string(addon.toc_file));
    if (auto written = write_whole_file_in(staged, toc, text, ops); !written) return written;
  }
  if (pack_lua) {
    // A Pack.lua already there under another spelling is likewise the one written.
    const std::string lua = entry_as_spelled_in(staged, "Pack.lua", rules).value_or("Pack.lua");
    if (auto written = write_whole_file_in(staged, lua, *pack_lua, ops); !written) return written;
  }
  return {};
}

std::expected<OwnStaging, FolderError> prepare_own_staging(const GameFolderHandle& game, const FileNameRules& rules,
                                                           FileOps& ops) {
  const std::filesystem::path& game_folder = game.path();
  auto staging = prepare_open_staging(game, rules, ops);
  if (!staging) return std::unexpected(staging.error());
  // Once the staging folder is prepared, every failure must leave through here so that it is
  // cleared again.
  const auto failed = [&](FolderError error) -> std::expected<OwnStaging, FolderError> {
    (void)clear_staging(game_folder, staging->path(), ops);
    return std::unexpected(error);
  };
  if (auto made = ops.make_folder_in(*staging, kOwnStagingName); !made) {
    return failed(folder_write_error(made.error()));
  }
  auto opened = staging->child(kOwnStagingName);
  if (!opened) return failed(folder_write_error(opened.error()));
  return OwnStaging{staging->path(), staging->path() / kOwnStagingName, std::move(*opened)};
}

std::expected<StagedOwnAddon, FolderError> staged_own_addon(const OwnAddon& addon, const OpenFolder& in,
                                                            std::string_view name) {
  // The result owns its own handle on the holding folder and so does not depend on how long the
  // caller keeps `in`.
  auto again = in.again();
  if (!again) return std::unexpected(folder_write_error(again.error()));
  auto opened = in.child(name);
  if (!opened) {
    // An entry that does not open as a folder is reported as a link, apart from other open errors.
    return std::unexpected(opened.error() == ENOTDIR ? FolderError::of(K::Link) : folder_write_error(opened.error()));
  }
  return StagedOwnAddon{&addon, in / name, std::move(*again), std::move(*opened)};
}

// Installs all the staged add-ons in one move. Every add-on is checked and hashed in the loop
// before the first folder moves, so a foreign folder or an unreadable file among them ends the
// call with AddOns unchanged.
std::expected<void, FolderError> install_own_folders(GameFolderHandle& game, std::span<const StagedOwnAddon> staged,
                                                     const FileNameRules& rules, FileOps& ops, std::int64_t now_ms) {
  const std::filesystem::path& game_folder = game.path();
  std::vector<StagedFolder> folders;
  std::vector<std::string> replace;
  InstallIntent intent;
  for (const StagedOwnAddon& own : staged) {
    const OwnAddon& addon = *own.addon;
    auto installed = read_toc_fields(game_folder, addon, rules);
    if (!installed) return std::unexpected(installed.error());
    if (!read_marked_toc_in(own.opened, addon, rules)) return std::unexpected(FolderError::of(K::NotOurs));
    // The files as they will be in AddOns, under the add-on's own name.
    const std::string name = own.staged.filename().string();
    const std::string names[] = {name};
    auto files = hash_held_files(own.in, names);
    if (!files) return std::unexpected(FolderError::write_failed({WriteFailureKind::Unknown, 0}));
    for (InstalledFile& file : *files) {
      // Swaps the staged folder's name for the add-on's own. With a staged "new" and an add-on
      // folder "Main", "new/a.lua" keeps "/a.lua" and becomes "Main/a.lua".
      file.path = std::string(addon.folder) + file.path.substr(name.size());
      intent.entry.files.push_back(std::move(file));
    }
    intent.entry.folders.emplace_back(addon.folder);
    // Holds pointers to the handles inside `staged`, which must therefore stay in place until the
    // move is over.
    folders.push_back(StagedFolder{std::string(addon.folder), own.staged, false, &own.in, &own.opened});
    // Only an add-on found in AddOns is listed for replacement.
    if (*installed) replace.emplace_back(addon.folder);
  }
  bool intent_written = false;
  // Given to install_staged_folder because the backup and aside paths are known only there. The
  // intent records just their last parts, and a failed write is handed back to the mover as an
  // error.
  const BeforeFolderMoves write_intent = [&](const std::filesystem::path& backup,
                                             std::span<const std::filesystem::path> aside) {
    intent.backup = backup.empty() ? std::string() : backup.filename().string();
    for (const std::filesystem::path& path : aside) intent.aside.push_back(path.filename().string());
    auto written = write_install_intent(game, intent, kOwnIntentName, rules, ops);
    // Remembered so that the removal below is tried only for an intent this call wrote.
    intent_written = written.has_value();
    return written;
  };
  auto moved = install_staged_folder(game, folders, replace, rules, ops, now_ms, write_intent);
  // An undo that failed leaves AddOns half changed: the intent stays to set it right.
  if (intent_written && (moved || moved.error().kind != K::UndoFailed)) {
    remove_intent_file(game, kOwnIntentName, ops);
  }
  return moved;
}

std::expected<void, FolderError> stamp_and_install_staged(GameFolderHandle& game, const OwnAddon& addon,
                                                          const std::filesystem::path& staged,
                                                          const std::optional<AddonStamp>& stamp,
                                                          std::optional<std::string_view> pack_lua,
                                                          const FileNameRules& rules, FileOps& ops,
                                                          std::int64_t now_ms) {
  // Asked first, so that a folder in AddOns that is not ours stops the call while the staged copy
  // is still unstamped.
  if (auto installed = read_toc_fields(game.path(), addon, rules); !installed) {
    return std::unexpected(installed.error());
  }
  // Opened from the game folder down: a staged folder swapped for a link is never
  // written through.
  auto in = game.open_below(staged.parent_path());
  if (!in) return std::unexpected(in.error());
  auto own = staged_own_addon(addon, *in, staged.filename().native());
  if (!own) return std::unexpected(own.error());
  if (auto stamped = stamp_staged(addon, own->opened, stamp, pack_lua, rules, ops); !stamped) return stamped;
  // The span covers the one add-on held in `own`, which lives until the install returns.
  return install_own_folders(game, std::span(&*own, 1), rules, ops, now_ms);
}

// A lower number needs an update in any case. Otherwise the environment decides, even for a higher
// number: an installed 12 from another environment is to be replaced by 10. An installed stamp
// with no environment line needs the update only when "production" is wanted.
bool stamp_needs_update(const InstalledStamp& installed, std::uint64_t number, std::string_view environment) {
  if (installed.number < number) return true;
  if (installed.environment) return *installed.environment != environment;
  return environment == "production";
}

// The need to write is tested before the newer number. Against 10, an installed 12 gives
// InstalledNewer when the environment matches and ToWrite when it differs. With no environment to
// compare, an installed add-on is Current whatever its number.
OwnAddonFreshness own_addon_freshness(const std::optional<InstalledStamp>& installed, std::uint64_t number,
                                      std::optional<std::string_view> environment) {
  if (!installed) return OwnAddonFreshness::NotInstalled;
  if (!environment) return OwnAddonFreshness::Current;
  if (stamp_needs_update(*installed, number, *environment)) return OwnAddonFreshness::ToWrite;
  if (installed->number > number) return OwnAddonFreshness::InstalledNewer;
  return OwnAddonFreshness::Current;
}

}  // namespace brenmar
