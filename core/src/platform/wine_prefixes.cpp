#include "platform/wine_prefixes.h"

#include <yaml.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <span>
#include <string>
#include <system_error>
#include <unordered_set>

#include "files/files.h"

namespace brenmar {

namespace {

namespace fs = std::filesystem;

// Deeper nesting than any game file has: such a text is not one.
constexpr std::size_t kYamlDepthMax = 64;

class YamlParser {
 public:
  explicit YamlParser(std::string_view text) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
  }
  ~YamlParser() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  bool ready() const { return ready_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool ready_ = false;
};

class YamlEvent {
 public:
  YamlEvent() = default;
  ~YamlEvent() {
    if (filled_) yaml_event_delete(&event_);
  }
  YamlEvent(const YamlEvent&) = delete;
  YamlEvent& operator=(const YamlEvent&) = delete;

  // The next event of the stream; false on a syntax error.
  bool next(YamlParser& parser) {
    if (filled_) yaml_event_delete(&event_);
    filled_ = yaml_parser_parse(parser.get(), &event_) != 0;
    return filled_;
  }
  const yaml_event_t& operator*() const { return event_; }

 private:
  yaml_event_t event_{};
  bool filled_ = false;
};

// One open mapping or sequence while the stream is walked.
struct Level {
  bool mapping = false;
  bool expect_key = true;  // in a mapping: the next node is a key
  // A mapping reached from the top-level one through mapping keys alone: those keys,
  // each followed by "/" (empty for the top level). None for any other node.
  std::optional<std::string> keys;
  std::string key;  // in a mapping: the key of the value that follows
};

// A scalar YAML reads as null, as the launchers' own YAML readers see it.
bool is_null_scalar(const yaml_event_t& e) {
  if (e.data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return false;
  const std::string_view text(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// The first non-null scalar of each of `wanted` (mapping keys from the top-level
// mapping down, joined by "/", such as "game/prefix"), in the order of `wanted`; none
// when the text is not one well-formed YAML stream within the bounds. Aliases are not
// followed.
std::optional<std::vector<std::optional<std::string>>> yaml_scalars(std::string_view yaml,
                                                                    std::span<const std::string_view> wanted) {
  if (yaml.size() > kLutrisGameFileCap) return std::nullopt;
  // Mappings deeper than the deepest wanted key need no keys of their own.
  std::size_t depth = 0;
  for (std::string_view w : wanted) depth = std::max(depth, static_cast<std::size_t>(std::ranges::count(w, '/')) + 1);
  YamlParser parser(yaml);
  if (!parser.ready()) return std::nullopt;
  std::vector<std::optional<std::string>> found(wanted.size());
  std::vector<Level> levels;
  YamlEvent event;
  while (true) {
    if (!event.next(parser)) return std::nullopt;
    const yaml_event_t& e = *event;
    switch (e.type) {
      case YAML_STREAM_END_EVENT:
        return found;
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT: {
        Level level;
        level.mapping = e.type == YAML_MAPPING_START_EVENT;
        if (levels.empty()) {
          if (level.mapping) level.keys.emplace();
        } else if (levels.back().mapping) {
          Level& parent = levels.back();
          // A mapping used as a key is no key we look for.
          if (parent.expect_key) {
            parent.key.clear();
          } else if (level.mapping && parent.keys && levels.size() < depth) {
            level.keys = *parent.keys + parent.key + "/";
          }
          parent.expect_key = !parent.expect_key;
        }
        levels.push_back(std::move(level));
        if (levels.size() > kYamlDepthMax) return std::nullopt;
        break;
      }
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT:
        if (!levels.empty()) levels.pop_back();
        break;
      case YAML_SCALAR_EVENT:
      case YAML_ALIAS_EVENT: {
        if (levels.empty() || !levels.back().mapping) break;
        Level& level = levels.back();
        const bool scalar = e.type == YAML_SCALAR_EVENT;
        std::string_view text;
        if (scalar) text = {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
        if (level.expect_key) {
          level.key = scalar ? std::string(text) : std::string();
        } else if (level.keys && scalar && !is_null_scalar(e)) {
          for (std::size_t i = 0; i < wanted.size(); ++i) {
            const std::string_view w = wanted[i];
            if (!found[i] && w.size() == level.keys->size() + level.key.size() && w.starts_with(*level.keys) &&
                w.ends_with(level.key)) {
              found[i] = std::string(text);
            }
          }
        }
        level.expect_key = !level.expect_key;
        break;
      }
      default:
        break;
    }
  }
}

// Whether `path` is `folder` or lies below it (both lexically normal).
bool is_within(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

fs::path clean_folder(const fs::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Keeps the prefixes that count, once each by real folder.
class PrefixCollector {
 public:
  explicit PrefixCollector(const std::optional<fs::path>& home) {
    if (!home) return;
    std::error_code ec;
    auto real = fs::canonical(*home, ec);
    if (!ec) real_home_ = real;
  }

  // `launcher`: made by a launcher, so kept only when no link leads it out of home and
  // out of `place`, where the launcher folder it was listed in really lies.
  void add(const fs::path& candidate, bool launcher, const std::optional<fs::path>& place = std::nullopt) {
    const fs::path prefix = clean_folder(candidate);
    if (!prefix.is_absolute() || !is_real_folder(prefix / "drive_c")) return;
    std::error_code ec;
    const fs::path real = fs::canonical(prefix, ec);
    if (ec) return;
    if (launcher && real != prefix && !(real_home_ && is_within(real, *real_home_)) &&
        !(place && is_within(real, *place))) {
      return;
    }
    // Canonical paths are the same folder exactly when their texts are equal.
    if (!real_.insert(real.native()).second) return;
    kept_.push_back(prefix);
  }

  std::vector<fs::path> take() { return std::move(kept_); }

 private:
  std::optional<fs::path> real_home_;
  std::unordered_set<std::string> real_;
  std::vector<fs::path> kept_;
};

// Where a launcher folder really lies: links on its own path are followed wherever they
// lead, since the player made them (a launcher makes none there), often to keep the
// launcher's files on another disk or in a dotfiles folder. None when it is no folder.
std::optional<fs::path> launcher_place(const fs::path& folder) {
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (ec || !is_real_folder(real)) return std::nullopt;
  return real;
}

// The entries of a launcher folder, where it really lies, in name order.
std::expected<std::vector<FolderEntry>, int> list_launcher_folder(const fs::path& folder) {
  const auto place = launcher_place(folder);
  if (!place) return std::unexpected(ENOTDIR);
  return list_folder(*place);
}

// The entries of a launcher folder that are folders or links to look into, in name order.
std::vector<FolderEntry> folder_entries(const fs::path& folder) {
  std::vector<FolderEntry> out;
  auto entries = list_launcher_folder(folder);
  if (!entries) return out;
  for (auto& e : *entries) {
    if (e.type == EntryType::Folder || e.type == EntryType::Link) out.push_back(std::move(e));
  }
  return out;
}

// A path as Lutris reads it: absolute, or "~/" for home.
std::optional<fs::path> lutris_path(std::string_view text, const fs::path& home) {
  if (!text.starts_with("~/")) {
    if (!is_absolute_path_text(text)) return std::nullopt;
    return fs::path(text);
  }
  text.remove_prefix(2);
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return home / text;
}

void add_lutris_prefixes(PrefixCollector& prefixes, const fs::path& games, const fs::path& home) {
  auto entries = list_launcher_folder(games);
  if (!entries) return;
  std::size_t read = 0;
  for (const auto& e : *entries) {
    if (read == kLutrisGameFilesMax) return;
    if (e.type != EntryType::File || !e.name.ends_with(".yml")) continue;
    ++read;
    auto text = read_file_limited(games / e.name, kLutrisGameFileCap);
    if (!text) continue;
    auto prefix = lutris_game_prefix(*text);
    if (!prefix) continue;
    if (auto path = lutris_path(*prefix, home)) prefixes.add(*path, true);
  }
}

// Lutris's game folders: under $XDG_CONFIG_HOME and $XDG_DATA_HOME when they are set,
// then under the defaults, each folder once.
std::vector<fs::path> lutris_game_folders(const ProcessEnvironment& env, const fs::path& home) {
  std::vector<fs::path> out;
  auto add = [&out](const fs::path& folder) {
    fs::path clean = clean_folder(folder);
    if (std::find(out.begin(), out.end(), clean) == out.end()) out.push_back(std::move(clean));
  };
  for (std::string_view variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    if (auto base = env.get(variable); base && is_absolute_path_text(*base)) add(fs::path(*base) / "lutris/games");
  }
  add(home / ".config/lutris/games");
  add(home / ".local/share/lutris/games");
  return out;
}

// Each bottle of a Bottles folder. A bottle made on a custom path (another disk, often)
// lives there, and its folder here holds only a placeholder.yml naming that path.
void add_bottles(PrefixCollector& prefixes, const fs::path& bottles) {
  const auto place = launcher_place(bottles);
  std::size_t read = 0;
  for (const FolderEntry& e : folder_entries(bottles)) {
    const fs::path bottle = bottles / e.name;
    // A linked bottle is taken as it is: its placeholder is not read through the link.
    if (e.type == EntryType::Link || is_real_folder(bottle / "drive_c")) {
      prefixes.add(bottle, true, place);
      continue;
    }
    if (read == kBottlesPlaceholdersMax) continue;
    ++read;
    auto text = read_file_limited(bottle / "placeholder.yml", kLutrisGameFileCap);
    if (!text) continue;
    // Bottles wrote that path itself, as the user chose it: it may lead anywhere.
    auto path = bottles_placeholder_path(*text);
    if (path && is_absolute_path_text(*path)) prefixes.add(*path, false);
  }
}

}  // namespace

std::optional<std::string> lutris_game_prefix(std::string_view yaml) {
  constexpr std::string_view kWanted[] = {"game/prefix", "game/exe"};
  auto found = yaml_scalars(yaml, kWanted);
  if (!found) return std::nullopt;
  std::optional<std::string>& prefix = (*found)[0];
  std::optional<std::string>& exe = (*found)[1];
  if (prefix && !prefix->empty()) return std::move(prefix);
  // Without a prefix Lutris runs the game in the prefix its executable lies in.
  if (!exe || !exe->starts_with('/')) return std::nullopt;
  const std::size_t drive = exe->rfind("/drive_c/");
  if (drive == std::string::npos) return std::nullopt;
  exe->resize(drive);
  return std::move(exe);
}

std::optional<std::string> bottles_placeholder_path(std::string_view yaml) {
  constexpr std::string_view kWanted[] = {"Path"};
  auto found = yaml_scalars(yaml, kWanted);
  if (!found) return std::nullopt;
  return std::move((*found)[0]);
}

std::vector<std::filesystem::path> find_wine_prefixes(const ProcessEnvironment& env) {
  const auto home = home_folder(env);
  PrefixCollector prefixes(home);
  for (const auto& prefix : wine_prefixes(env)) prefixes.add(prefix, false);
  if (!home) return prefixes.take();

  for (const fs::path& games : lutris_game_folders(env, *home)) add_lutris_prefixes(prefixes, games, *home);
  for (const fs::path& bottles :
       {*home / ".local/share/bottles/bottles", *home / ".var/app/com.usebottles.bottles/data/bottles/bottles"}) {
    add_bottles(prefixes, bottles);
  }
  for (const fs::path& steam : {*home / ".steam/steam", *home / ".local/share/Steam",
                                *home / ".var/app/com.valvesoftware.Steam/.local/share/Steam"}) {
    const fs::path compat = steam / "steamapps/compatdata";
    const auto place = launcher_place(compat);
    for (const auto& e : folder_entries(compat)) prefixes.add(compat / e.name / "pfx", true, place);
  }
  return prefixes.take();
}

}  // namespace brenmar
