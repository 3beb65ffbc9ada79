#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "files/files.h"
#include "game/flavor.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "sort/orders.h"

namespace brenmar {

namespace {

bool is_flavor_key(std::string_view text) { return flavor_from_key(text) != nullptr; }

bool is_printable_ascii(char c) { return c >= 0x20 && c <= 0x7E; }

// Reading: each reader answers false when its value breaks a rule, and the whole file
// then reads as the defaults.

std::optional<std::uint64_t> read_project_number(const JsonValue& value) {
  const double* d = value.as_number();
  if (d == nullptr) return std::nullopt;
  if (!(*d >= 1 && *d <= static_cast<double>(kMaxProjectNumber)) || std::floor(*d) != *d) return std::nullopt;
  return static_cast<std::uint64_t>(*d);
}

std::optional<ProjectLink> read_link(const JsonMember& member) {
  if (!is_valid_addon_key(member.key) || !member.value.is_object()) return std::nullopt;
  const JsonValue* project = json_member(member.value, "project");
  if (project == nullptr) return std::nullopt;
  auto number = read_project_number(*project);
  if (!number) return std::nullopt;
  ProjectLink link{member.key, *number, std::nullopt};
  // Other members of a link are ignored.
  if (const JsonValue* kept = json_member(member.value, "keptOver")) {
    auto kept_number = read_project_number(*kept);
    if (!kept_number) return std::nullopt;
    link.kept_over = *kept_number;
  }
  return link;
}

std::optional<std::vector<ProjectLink>> read_link_group(const JsonValue& value) {
  const JsonObject* object = value.as_object();
  if (object == nullptr || object->size() > kSettingsGroupEntries) return std::nullopt;
  std::vector<ProjectLink> links;
  for (const JsonMember& m : *object) {
    auto link = read_link(m);
    if (!link) return std::nullopt;
    links.push_back(std::move(*link));
  }
  return links;
}

bool read_game_folders(const JsonValue& value, Settings& out) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return false;
  for (const JsonMember& m : *object) {
    const std::string* folder = m.value.as_string();
    if (!is_valid_group_key(m.key) || folder == nullptr || !is_absolute_folder(*folder)) return false;
    out.game_folders.push_back({m.key, *folder});
  }
  return true;
}

bool read_links(const JsonValue& value, Settings& out) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return false;
  for (const JsonMember& m : *object) {
    if (!is_valid_group_key(m.key)) return false;
    auto links = read_link_group(m.value);
    if (!links) return false;
    out.links.push_back({m.key, std::move(*links)});
  }
  return true;
}

bool read_open(const JsonValue& value, Settings& out) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return false;
  for (const JsonMember& m : *object) {
    if (m.key != kEarlierReleasesSection || !m.value.is_bool()) return false;
    out.open.push_back({m.key, *m.value.as_bool()});
  }
  return true;
}

bool read_addons(const JsonValue& value, Settings& out) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return false;
  for (const JsonMember& group : *object) {
    const JsonObject* entries = group.value.as_object();
    if (!is_valid_group_key(group.key) || entries == nullptr || entries->size() > kSettingsGroupEntries) return false;
    AddonChoiceGroup g{group.key, {}};
    for (const JsonMember& e : *entries) {
      if (!is_valid_addon_key(e.key) || !e.value.is_bool()) return false;
      g.choices.push_back({e.key, *e.value.as_bool()});
    }
    out.addons.push_back(std::move(g));
  }
  return true;
}

bool read_overrides(const JsonValue& value, Settings& out) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return false;
  for (const JsonMember& group : *object) {
    const JsonObject* entries = group.value.as_object();
    if (!is_valid_group_key(group.key) || entries == nullptr || entries->size() > kSettingsGroupEntries) return false;
    OverrideGroup g{group.key, {}};
    for (const JsonMember& e : *entries) {
      const std::string* key = e.value.as_string();
      if (!is_valid_addon_key(e.key) || key == nullptr) return false;
      auto updater = updater_from_key(*key);
      if (!updater) return false;
      g.overrides.push_back({e.key, *updater});
    }
    out.addon_overrides.push_back(std::move(g));
  }
  return true;
}

std::optional<std::vector<std::string>> read_flavor_list(const JsonValue& value) {
  const JsonArray* array = value.as_array();
  if (array == nullptr || array->size() > kSettingsFlavorListEntries) return std::nullopt;
  std::vector<std::string> keys;
  for (const JsonValue& e : *array) {
    const std::string* key = e.as_string();
    if (key == nullptr || !is_flavor_key(*key)) return std::nullopt;
    keys.push_back(*key);
  }
  return keys;
}

bool read_flag(const JsonValue& document, std::string_view key, bool& out) {
  const JsonValue* v = json_member(document, key);
  if (v == nullptr) return true;
  if (!v->is_bool()) return false;
  out = *v->as_bool();
  return true;
}

bool read_settings(const JsonValue& d, Settings& s) {
  if (const JsonValue* v = json_member(d, "game")) {
    const std::string* key = v->as_string();
    if (key == nullptr || !is_flavor_key(*key)) return false;
    s.game = *key;
  }
  if (const JsonValue* v = json_member(d, "gameFolders"); v != nullptr && !read_game_folders(*v, s)) return false;
  std::optional<std::string> forever_folder;
  if (const JsonValue* v = json_member(d, "foreverFolder")) {
    const std::string* folder = v->as_string();
    if (folder == nullptr || !is_absolute_folder(*folder)) return false;
    forever_folder = *folder;
  }
  if (const JsonValue* v = json_member(d, "links"); v != nullptr && !read_links(*v, s)) return false;
  std::optional<std::vector<ProjectLink>> legacy_links;
  if (const JsonValue* v = json_member(d, "curseforgeLinks")) {
    legacy_links = read_link_group(*v);
    if (!legacy_links) return false;
  }
  if (const JsonValue* v = json_member(d, "open"); v != nullptr && !read_open(*v, s)) return false;
  if (!read_flag(d, "beta", s.beta) || !read_flag(d, "autoUpdate", s.auto_update) ||
      !read_flag(d, "addonUpdatesAsked", s.addon_updates_asked)) {
    return false;
  }
  if (const JsonValue* v = json_member(d, "onClose")) {
    const std::string* text = v->as_string();
    if (text == nullptr) return false;
    if (*text == "keep") {
      s.on_close = OnClose::Keep;
    } else if (*text == "quit") {
      s.on_close = OnClose::Quit;
    } else {
      return false;
    }
  }
  if (const JsonValue* v = json_member(d, "addonUpdates")) {
    const std::string* key = v->as_string();
    if (key == nullptr) return false;
    auto updater = updater_from_key(*key);
    if (!updater) return false;
    // "brenmar" here means the program itself, the same as no key.
    s.addon_updates = updater->manager;
  }
  if (const JsonValue* v = json_member(d, "addons"); v != nullptr && !read_addons(*v, s)) return false;
  if (const JsonValue* v = json_member(d, "addonOverrides"); v != nullptr && !read_overrides(*v, s)) return false;
  if (const JsonValue* v = json_member(d, "hiddenGames")) {
    auto keys = read_flavor_list(*v);
    if (!keys) return false;
    s.hidden_games = std::move(*keys);
  }
  if (const JsonValue* v = json_member(d, "seenGames")) {
    s.seen_games = read_flavor_list(*v);
    if (!s.seen_games) return false;
  }
  if (const JsonValue* v = json_member(d, "playedGames")) {
    s.played_games = read_flavor_list(*v);
    if (!s.played_games) return false;
  }
  if (const JsonValue* v = json_member(d, "startedVersion")) {
    const std::string* text = v->as_string();
    if (text == nullptr || !is_valid_version_text(*text)) return false;
    s.started_version = *text;
  }

  // Legacy keys of earlier versions fill the "forever" entries they stood for.
  auto has_key = [](const auto& list, std::string_view key) {
    return std::any_of(list.begin(), list.end(), [key](const auto& e) { return e.key == key; });
  };
  if (forever_folder && !has_key(s.game_folders, "forever")) {
    s.game_folders.push_back({"forever", std::move(*forever_folder)});
  }
  if (legacy_links && !has_key(s.links, "forever")) s.links.push_back({"forever", std::move(*legacy_links)});
  auto by_key = [](const auto& a, const auto& b) { return compare_text(a.key, b.key); };
  stable_sort_by(s.game_folders, by_key);
  stable_sort_by(s.links, by_key);
  return true;
}

// Writing. Keys are checked by their rules before the text is built, so that only
// ASCII keys reach the writer's member sort.

JsonValue link_json(const ProjectLink& link) {
  JsonObject members{{"project", JsonValue(link.project)}};
  if (link.kept_over) members.push_back({"keptOver", JsonValue(*link.kept_over)});
  return JsonValue(std::move(members));
}

JsonValue flavor_list_json(const std::vector<std::string>& keys) {
  JsonArray array;
  for (const std::string& key : keys) array.emplace_back(key);
  return JsonValue(std::move(array));
}

bool record_keys_follow_rules(const Settings& s) {
  for (const GameFolder& f : s.game_folders) {
    if (!is_valid_group_key(f.key) || !is_absolute_folder(f.folder)) return false;
  }
  for (const AddonChoiceGroup& g : s.addons) {
    if (!is_valid_group_key(g.key)) return false;
    for (const AddonChoice& c : g.choices) {
      if (!is_valid_addon_key(c.key)) return false;
    }
  }
  for (const LinkGroup& g : s.links) {
    if (!is_valid_group_key(g.key)) return false;
    for (const ProjectLink& l : g.links) {
      if (!is_valid_addon_key(l.addon_key) || !is_valid_project_number(l.project)) return false;
      if (l.kept_over && !is_valid_project_number(*l.kept_over)) return false;
    }
  }
  for (const SectionOpen& o : s.open) {
    if (o.name != kEarlierReleasesSection) return false;
  }
  for (const OverrideGroup& g : s.addon_overrides) {
    if (!is_valid_group_key(g.key)) return false;
    for (const AddonOverride& o : g.overrides) {
      if (!is_valid_addon_key(o.key)) return false;
    }
  }
  return true;
}

std::optional<JsonValue> settings_json(const Settings& s) {
  std::vector<JsonMember> top;
  auto add_object = [&top](std::string_view key, std::vector<JsonMember> members) {
    auto object = json_object(std::move(members));
    if (!object) return false;
    top.push_back({std::string(key), std::move(*object)});
    return true;
  };
  if (!s.game_folders.empty()) {
    std::vector<JsonMember> members;
    for (const GameFolder& f : s.game_folders) members.push_back({f.key, JsonValue(f.folder)});
    if (!add_object("gameFolders", std::move(members))) return std::nullopt;
  }
  if (!s.addons.empty()) {
    std::vector<JsonMember> groups;
    for (const AddonChoiceGroup& g : s.addons) {
      std::vector<JsonMember> entries;
      for (const AddonChoice& c : g.choices) entries.push_back({c.key, JsonValue(c.chosen)});
      auto object = json_object(std::move(entries));
      if (!object) return std::nullopt;
      groups.push_back({g.key, std::move(*object)});
    }
    if (!add_object("addons", std::move(groups))) return std::nullopt;
  }
  {
    std::vector<JsonMember> groups;
    for (const LinkGroup& g : s.links) {
      if (g.links.empty()) continue;
      std::vector<JsonMember> entries;
      for (const ProjectLink& l : g.links) entries.push_back({l.addon_key, link_json(l)});
      auto object = json_object(std::move(entries));
      if (!object) return std::nullopt;
      groups.push_back({g.key, std::move(*object)});
    }
    if (!groups.empty() && !add_object("links", std::move(groups))) return std::nullopt;
  }
  if (!s.open.empty()) {
    std::vector<JsonMember> members;
    for (const SectionOpen& o : s.open) members.push_back({o.name, JsonValue(o.open)});
    if (!add_object("open", std::move(members))) return std::nullopt;
  }
  {
    std::vector<JsonMember> groups;
    for (const OverrideGroup& g : s.addon_overrides) {
      if (g.overrides.empty()) continue;
      std::vector<JsonMember> entries;
      for (const AddonOverride& o : g.overrides) entries.push_back({o.key, JsonValue(updater_key(o.updater))});
      auto object = json_object(std::move(entries));
      if (!object) return std::nullopt;
      groups.push_back({g.key, std::move(*object)});
    }
    if (!groups.empty() && !add_object("addonOverrides", std::move(groups))) return std::nullopt;
  }
  if (!s.hidden_games.empty()) top.push_back({"hiddenGames", flavor_list_json(s.hidden_games)});
  if (s.game) top.push_back({"game", JsonValue(*s.game)});
  if (s.seen_games) top.push_back({"seenGames", flavor_list_json(*s.seen_games)});
  if (s.played_games) top.push_back({"playedGames", flavor_list_json(*s.played_games)});
  if (s.started_version) top.push_back({"startedVersion", JsonValue(*s.started_version)});
  if (s.beta) top.push_back({"beta", JsonValue(true)});
  if (s.auto_update) top.push_back({"autoUpdate", JsonValue(true)});
  if (s.addon_updates_asked) top.push_back({"addonUpdatesAsked", JsonValue(true)});
  if (s.on_close) top.push_back({"onClose", JsonValue(*s.on_close == OnClose::Keep ? "keep" : "quit")});
  if (s.addon_updates) top.push_back({"addonUpdates", JsonValue(manager_key(*s.addon_updates))});
  return JsonValue(std::move(top));
}

}  // namespace

bool is_valid_group_key(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool is_valid_addon_key(std::string_view text) {
  if (text.empty() || text.size() > 64 || text == "." || text == "..") return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_printable_ascii(c) && std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos;
  });
}

bool is_valid_version_text(std::string_view text) {
  if (text.empty() || text.size() > 32 || text.front() == ' ') return false;
  return std::all_of(text.begin(), text.end(), is_printable_ascii);
}

bool is_absolute_folder(std::string_view text) {
  return text.starts_with('/') && text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

bool is_valid_project_number(std::uint64_t number) { return number >= 1 && number <= kMaxProjectNumber; }

std::optional<Settings> settings_from_text(std::string_view text) {
  if (text.size() > kSettingsFileBytes) return std::nullopt;
  auto document = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!document) return std::nullopt;
  Settings settings;
  // A top-level value that is not an object has no members: every key takes its default.
  if (!document->is_object()) return settings;
  if (!read_settings(*document, settings)) return std::nullopt;
  return settings;
}

std::expected<std::string, SettingsError> settings_to_text(const Settings& settings) {
  if (!record_keys_follow_rules(settings)) return std::unexpected(SettingsError::invalid_input());
  auto document = settings_json(settings);
  if (!document) return std::unexpected(SettingsError::invalid_input());
  std::string text = json_write(*document);
  // The loader has the last word: a text it would refuse is never written.
  if (!settings_from_text(text)) return std::unexpected(SettingsError::invalid_input());
  return text;
}

Settings load_settings(const std::filesystem::path& folder) {
  auto text = read_file_bounded(folder / kSettingsFileName, kSettingsFileBytes);
  if (!text) return Settings{};
  auto settings = settings_from_text(*text);
  if (!settings) return Settings{};
  return std::move(*settings);
}

std::expected<void, SettingsError> save_settings(const std::filesystem::path& folder, const Settings& settings) {
  auto text = settings_to_text(settings);
  if (!text) return std::unexpected(text.error());
  if (auto made = make_folders(folder); !made) return std::unexpected(SettingsError::io_failure(made.error()));
  if (auto replaced = replace_file(folder / kSettingsFileName, *text, kSettingsTempPrefix); !replaced) {
    return std::unexpected(SettingsError::io_failure(replaced.error()));
  }
  return {};
}

}  // namespace brenmar
