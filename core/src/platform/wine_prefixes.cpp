#include "platform/wine_prefixes.h"

#include <yaml.h>

#include <algorithm>
#include <system_error>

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
  bool game = false;       // the top-level mapping's "game" mapping
  std::string key;         // in a mapping: the key of the value that follows
};

// Whether `path` is `folder` or lies below it (both lexically normal).
bool is_within(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

fs::path clean_folder(const fs::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Keeps the prefixes that count, once each by real folder, up to the cap.
class PrefixCollector {
 public:
  explicit PrefixCollector(const std::optional<fs::path>& home) {
    if (!home) return;
    std::error_code ec;
    auto real = fs::canonical(*home, ec);
    if (!ec) real_home_ = real;
  }

  bool full() const { return kept_.size() >= kWinePrefixesMax; }

  // `launcher`: made by a launcher, so kept only when no link leads it out of home.
  void add(const fs::path& candidate, bool launcher) {
    if (full()) return;
    const fs::path prefix = clean_folder(candidate);
    if (!prefix.is_absolute() || !is_real_folder(prefix / "drive_c")) return;
    std::error_code ec;
    const fs::path real = fs::canonical(prefix, ec);
    if (ec) return;
    if (launcher && real != prefix && !(real_home_ && is_within(real, *real_home_))) return;
    if (std::find(real_.begin(), real_.end(), real) != real_.end()) return;
    real_.push_back(real);
    kept_.push_back(prefix);
  }

  std::vector<fs::path> take() { return std::move(kept_); }

 private:
  std::optional<fs::path> real_home_;
  std::vector<fs::path> real_;
  std::vector<fs::path> kept_;
};

// The entries of `folder` that are folders or links to look into, in name order.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> out;
  auto entries = list_folder(folder);
  if (!entries) return out;
  for (auto& e : *entries) {
    if (e.type == EntryType::Folder || e.type == EntryType::Link) out.push_back(std::move(e.name));
  }
  return out;
}

void add_lutris_prefixes(PrefixCollector& prefixes, const fs::path& games) {
  auto entries = list_folder(games);
  if (!entries) return;
  std::size_t read = 0;
  for (const auto& e : *entries) {
    if (prefixes.full() || read == kLutrisGameFilesMax) return;
    if (e.type != EntryType::File || !e.name.ends_with(".yml")) continue;
    ++read;
    auto text = read_file_limited(games / e.name, kLutrisGameFileCap);
    if (!text) continue;
    auto prefix = lutris_game_prefix(*text);
    if (prefix && is_absolute_path_text(*prefix)) prefixes.add(*prefix, true);
  }
}

}  // namespace

std::optional<std::string> lutris_game_prefix(std::string_view yaml) {
  if (yaml.size() > kLutrisGameFileCap) return std::nullopt;
  YamlParser parser(yaml);
  if (!parser.ready()) return std::nullopt;
  std::optional<std::string> found;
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
        if (!levels.empty() && levels.back().mapping) {
          Level& parent = levels.back();
          // A mapping used as a key is no key we look for.
          if (parent.expect_key) parent.key.clear();
          level.game = level.mapping && !parent.expect_key && levels.size() == 1 && parent.key == "game";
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
        std::string_view text;
        if (e.type == YAML_SCALAR_EVENT) {
          text = {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
        }
        if (level.expect_key) {
          level.key = e.type == YAML_SCALAR_EVENT ? std::string(text) : std::string();
        } else if (level.game && level.key == "prefix" && e.type == YAML_SCALAR_EVENT && !found) {
          found = std::string(text);
        }
        level.expect_key = !level.expect_key;
        break;
      }
      default:
        break;
    }
  }
}

std::vector<std::filesystem::path> find_wine_prefixes(const ProcessEnvironment& env) {
  const auto home = home_folder(env);
  PrefixCollector prefixes(home);
  for (const auto& prefix : wine_prefixes(env)) prefixes.add(prefix, false);
  if (!home) return prefixes.take();

  for (const fs::path& games : {*home / ".config/lutris/games", *home / ".local/share/lutris/games"}) {
    add_lutris_prefixes(prefixes, games);
  }
  for (const fs::path& bottles :
       {*home / ".local/share/bottles/bottles", *home / ".var/app/com.usebottles.bottles/data/bottles/bottles"}) {
    for (const auto& name : folder_names(bottles)) prefixes.add(bottles / name, true);
  }
  for (const fs::path& steam : {*home / ".steam/steam", *home / ".local/share/Steam",
                                *home / ".var/app/com.valvesoftware.Steam/.local/share/Steam"}) {
    const fs::path compat = steam / "steamapps/compatdata";
    for (const auto& name : folder_names(compat)) prefixes.add(compat / name / "pfx", true);
  }
  return prefixes.take();
}

}  // namespace brenmar
