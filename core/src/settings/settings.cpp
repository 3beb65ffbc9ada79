/*
 * Turns settings text into a Settings record and back, and moves that text to and from disk. On
 * the way in, the text is bounded, parsed and read key by key, and the first helper that refuses a
 * value ends the whole read. On the way out, the record's keys are checked, a JSON tree is built,
 * and the finished text is read again before the file is touched. Both directions share the same
 * key rules, and no state is kept between calls.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "files/files.h"
#include "game/flavor.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "sort/compare.h"

namespace brenmar {

namespace {

bool is_flavor_key(std::string_view text) {
  return flavor_from_key(text) != nullptr;
}

// A byte above 0x7F fails whether char is signed or not: as a negative number it misses the lower
// bound, otherwise the upper one.
bool is_printable_ascii(char c) {
  return c >= 0x20 && c <= 0x7E;
}

// Reading: each reader answers false when its value breaks a rule, and the whole file
// then reads as the defaults.

std::optional<std::uint64_t> read_project_number(const JsonValue& value) {
  const double* d = value.as_number();
  if (d == nullptr) return std::nullopt;
  // The range is tested in negated form so that NaN, which fails both comparisons, is refused too.
  // The floor test then refuses fractions such as 12.5. Passing both makes the cast below exact,
  // since whole numbers up to 2^53 - 1 fit a double without rounding.
  if (!(*d >= 1 && *d <= static_cast<double>(kMaxProjectNumber)) || std::floor(*d) != *d) return std::nullopt;
  return static_cast<std::uint64_t>(*d);
}

// "project" is required and "keptOver" may be missing, but a "keptOver" that is present and bad
// refuses the link, and with it the whole file.
std::optional<ProjectLink> read_link(const std::string& key, const JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  const JsonValue* project = json_member(value, "project");
  if (project == nullptr) return std::nullopt;
  auto number = read_project_number(*project);
  if (!number) return std::nullopt;
  ProjectLink link{key, *number, std::nullopt};
  // Other members of a link are ignored.
  if (const JsonValue* kept = json_member(value, "keptOver")) {
    auto kept_number = read_project_number(*kept);
    if (!kept_number) return std::nullopt;
    link.kept_over = *kept_number;
  }
  return link;
}

std::optional<AddonChoice> read_choice(const std::string& key, const JsonValue& value) {
  const bool* chosen = value.as_bool();
  if (chosen == nullptr) return std::nullopt;
  return AddonChoice{key, *chosen};
}

std::optional<AddonOverride> read_override(const std::string& key, const JsonValue& value) {
  const std::string* text = value.as_string();
  // A value that is not a string and a string that names no updater both end as none, so one test
  // covers them.
  auto updater = text == nullptr ? std::nullopt : updater_from_key(*text);
  if (!updater) return std::nullopt;
  return AddonOverride{key, *updater};
}

// One group: an object of at most 200 entries, each named by an add-on key and valued
// as `read_entry` takes it.
template <class Entry>
std::optional<std::vector<Entry>> read_group(const JsonValue& value,
                                             std::optional<Entry> (*read_entry)(const std::string&, const JsonValue&)) {
  // The count is tested before the loop, so an oversized group is refused without its entries
  // being read. Entries keep file order, and one bad key or value refuses the group.
  const JsonObject* object = value.as_object();
  if (object == nullptr || object->size() > kSettingsGroupEntries) return std::nullopt;
  std::vector<Entry> entries;
  for (const JsonMember& m : *object) {
    if (!is_valid_addon_key(m.key)) return std::nullopt;
    auto entry = read_entry(m.key, m.value);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// An object of groups, each named by a group key; appended to `out` in file order.
template <class Group, class Entry>
bool read_groups(const JsonValue& value, std::vector<Group>& out,
                 std::optional<Entry> (*read_entry)(const std::string&, const JsonValue&)) {
  // On false, `out` may already hold the groups read before the bad one. That does no harm as long
  // as the caller drops the record, as settings_from_text does.
  const JsonObject* object = value.as_object();
  if (object == nullptr) return false;
  for (const JsonMember& m : *object) {
    if (!is_valid_group_key(m.key)) return false;
    auto entries = read_group(m.value, read_entry);
    if (!entries) return false;
    out.push_back({m.key, std::move(*entries)});
  }
  return true;
}

bool read_game_folders(const JsonValue& value, Settings& out) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return false;
  for (const JsonMember& m : *object) {
    const std::string* folder = m.value.as_string();
    // The null test must stand before the dereference in the last condition; a value that is not a
    // string stops there.
    if (!is_valid_group_key(m.key) || folder == nullptr || !is_absolute_folder(*folder)) return false;
    out.game_folders.push_back({m.key, *folder});
  }
  return true;
}

bool read_open(const JsonValue& value, Settings& out) {
  const JsonObject* object = value.as_object();
  if (object == nullptr) return false;
  for (const JsonMember& m : *object) {
    // The type is tested here, so the pointer from as_bool can be dereferenced on the next line.
    if (m.key != kEarlierReleasesSection || !m.value.is_bool()) return false;
    out.open.push_back({m.key, *m.value.as_bool()});
  }
  return true;
}

// Repeated keys are kept and count towards the limit of three: a list that names one flavor four
// times is refused.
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

// A missing key is a success that leaves `out` at the record's default; a present key of another
// type, such as 1 or "true", is a failure.
bool read_flag(const JsonValue& document, std::string_view key, bool& out) {
  const JsonValue* v = json_member(document, key);
  if (v == nullptr) return true;
  if (!v->is_bool()) return false;
  out = *v->as_bool();
  return true;
}

// Fills `s` as it goes, so after a false return the record is half filled and must be discarded.
// The two legacy values wait in locals until the end, because whether they count depends on what
// the newer keys gave.
bool read_settings(const JsonValue& d, Settings& s) {
  if (const JsonValue* v = json_member(d, "game")) {
    const std::string* key = v->as_string();
    if (key == nullptr || !is_flavor_key(*key)) return false;
    s.game = *key;
  }
  if (const JsonValue* v = json_member(d, "gameFolders"); v != nullptr && !read_game_folders(*v, s)) return false;
  // The legacy folder is checked even when "gameFolders" will win over it, so a bad value here
  // still refuses the file.
  std::optional<std::string> forever_folder;
  if (const JsonValue* v = json_member(d, "foreverFolder")) {
    const std::string* folder = v->as_string();
    if (folder == nullptr || !is_absolute_folder(*folder)) return false;
    forever_folder = *folder;
  }
  if (const JsonValue* v = json_member(d, "links"); v != nullptr && !read_groups(*v, s.links, read_link)) return false;
  std::optional<std::vector<ProjectLink>> legacy_links;
  if (const JsonValue* v = json_member(d, "curseforgeLinks")) {
    legacy_links = read_group(*v, read_link);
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
  if (const JsonValue* v = json_member(d, "addons"); v != nullptr && !read_groups(*v, s.addons, read_choice)) {
    return false;
  }
  if (const JsonValue* v = json_member(d, "addonOverrides");
      v != nullptr && !read_groups(*v, s.addon_overrides, read_override)) {
    return false;
  }
  if (const JsonValue* v = json_member(d, "hiddenGames")) {
    auto keys = read_flavor_list(*v);
    if (!keys) return false;
    s.hidden_games = std::move(*keys);
  }
  if (const JsonValue* v = json_member(d, "seenGames")) {
    // A refused list also leaves the member empty, which looks the same as a missing key, so it
    // must be tested at once. An empty array is different: it gives a list that is set and has no
    // entries.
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
  // The newer key wins: when "gameFolders" already has a "forever" entry, the value of
  // "foreverFolder" is dropped. The links below follow the same rule for the group as a whole; the
  // two lists are not merged.
  if (forever_folder && !has_key(s.game_folders, "forever")) {
    s.game_folders.push_back({"forever", std::move(*forever_folder)});
  }
  if (legacy_links && !has_key(s.links, "forever")) s.links.push_back({"forever", std::move(*legacy_links)});
  auto by_key = [](const auto& a, const auto& b) { return compare_text(a.key, b.key); };
  // Sorting comes after the legacy entries are appended, so that "forever" takes its place among
  // the other keys and not the end of the list.
  stable_sort_by(s.game_folders, by_key);
  stable_sort_by(s.links, by_key);
  return true;
}

// Writing. Keys are checked by their rules before the text is built, so that only
// ASCII keys reach the writer's member sort.

JsonMember link_member(const ProjectLink& link) {
  JsonObject members{{"project", JsonValue(link.project)}};
  if (link.kept_over) members.push_back({"keptOver", JsonValue(*link.kept_over)});
  return {link.addon_key, JsonValue(std::move(members))};
}

JsonMember choice_member(const AddonChoice& choice) {
  return {choice.key, JsonValue(choice.chosen)};
}

JsonMember override_member(const AddonOverride& o) {
  return {o.key, JsonValue(updater_key(o.updater))};
}

// The members of an object of groups, each group an object of its entries; empty
// groups are left out unless `keep_empty`. None when two members would share a key.
template <class Group, class Entry>
std::optional<JsonObject> group_members(const std::vector<Group>& groups, std::vector<Entry> Group::*entries,
                                        JsonMember (*entry_member)(const Entry&), bool keep_empty) {
  // The repeat check here covers the entries inside one group. Two groups with the same key are
  // still both in the result; they are caught when add_object passes the members to json_object.
  JsonObject members;
  for (const Group& g : groups) {
    const std::vector<Entry>& list = g.*entries;
    if (list.empty() && !keep_empty) continue;
    JsonObject inner;
    for (const Entry& e : list) inner.push_back(entry_member(e));
    auto object = json_object(std::move(inner));
    if (!object) return std::nullopt;
    members.push_back({g.key, std::move(*object)});
  }
  return members;
}

JsonValue flavor_list_json(const std::vector<std::string>& keys) {
  JsonArray array;
  for (const std::string& key : keys) array.emplace_back(key);
  return JsonValue(std::move(array));
}

// Covers the keys, folders and project numbers of the record's groups, but not list sizes, the
// flavor keys or the version text. Those are left to the second reading in settings_to_text.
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
  // A value at its default is left out, so reading the text back restores it: a false flag or an
  // unset choice simply has no key. The names added directly to `top` are distinct literals, so
  // this object needs no repeat check of its own.
  JsonObject top;
  // An object member, written only when it has members.
  auto add_object = [&top](std::string_view key, std::optional<JsonObject> members) {
    // None stands for a repeated key further down and fails the whole record, while an empty
    // object is a success that writes nothing. The two must not be confused.
    if (!members) return false;
    if (members->empty()) return true;
    auto object = json_object(std::move(*members));
    if (!object) return false;
    top.push_back({std::string(key), std::move(*object)});
    return true;
  };
  JsonObject folders;
  for (const GameFolder& f : s.game_folders) folders.push_back({f.key, JsonValue(f.folder)});
  JsonObject open;
  for (const SectionOpen& o : s.open) open.push_back({o.name, JsonValue(o.open)});
  // Every choice group is written, an empty one as {}; empty link and override
  // groups are left out.
  if (!add_object("gameFolders", std::move(folders)) ||
      !add_object("addons", group_members(s.addons, &AddonChoiceGroup::choices, choice_member, true)) ||
      !add_object("links", group_members(s.links, &LinkGroup::links, link_member, false)) ||
      !add_object("open", std::move(open)) ||
      !add_object("addonOverrides",
                  group_members(s.addon_overrides, &OverrideGroup::overrides, override_member, false))) {
    return std::nullopt;
  }
  if (!s.hidden_games.empty()) top.push_back({"hiddenGames", flavor_list_json(s.hidden_games)});
  if (s.game) top.push_back({"game", JsonValue(*s.game)});
  // Tested for being set, not for being empty, so an empty list is written as [] and stays apart
  // from an unset one. "hiddenGames" has no unset state and is left out when empty.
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

// Upper-case letters fail: "forever" passes and "Forever" does not.
bool is_valid_group_key(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Blanks inside the key pass, since 0x20 counts as printable. Both slashes are refused, and so are
// the two dot names, but a longer name that begins with dots, such as "..a", passes.
bool is_valid_addon_key(std::string_view text) {
  if (text.empty() || text.size() > 64 || text == "." || text == "..") return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_printable_ascii(c) && std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos;
  });
}

bool is_valid_version_text(std::string_view text) {
  // The empty test comes first because front() on an empty view is undefined. A blank further on,
  // or at the end, is accepted.
  if (text.empty() || text.size() > 32 || text.front() == ' ') return false;
  return std::all_of(text.begin(), text.end(), is_printable_ascii);
}

// Looks at the text alone and not at the disk: "/" passes, "games/x" does not, and a folder that
// does not exist is no reason to refuse.
bool is_absolute_folder(std::string_view text) {
  return text.starts_with('/') && text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

bool is_valid_project_number(std::uint64_t number) {
  return number >= 1 && number <= kMaxProjectNumber;
}

// None and the defaults are different answers here: [] gives the defaults, while {"beta": 1} gives
// none. load_settings turns both into defaults, but settings_to_text relies on none to detect a
// text that would not load.
std::optional<Settings> settings_from_text(std::string_view text) {
  // The size is tested before parsing, so an oversized text costs no parsing work. A text of
  // exactly 65,536 bytes passes.
  if (text.size() > kSettingsFileBytes) return std::nullopt;
  auto document = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!document) return std::nullopt;
  Settings settings;
  // A top-level value that is not an object has no members: every key takes its default.
  if (!document->is_object()) return settings;
  if (!read_settings(*document, settings)) return std::nullopt;
  return settings;
}

// Refuses in three stages: keys outside their rules, then repeated keys while the tree is built,
// then whatever the loader rejects in the finished text. A record with four hidden games passes
// the first two and fails at the third, because read_flavor_list takes at most three.
std::expected<std::string, SettingsError> settings_to_text(const Settings& settings) {
  if (!record_keys_follow_rules(settings)) return std::unexpected(SettingsError::invalid_input());
  auto document = settings_json(settings);
  if (!document) return std::unexpected(SettingsError::invalid_input());
  std::string text = json_write(*document);
  // The loader has the last word: a text it would refuse is never written.
  if (!settings_from_text(text)) return std::unexpected(SettingsError::invalid_input());
  return text;
}

// A file that cannot be read and a file that is refused give the same result, so a caller cannot
// tell either from a first start. A record loaded this way and then saved replaces the refused
// file with the defaults plus the caller's change.
Settings load_settings(const std::filesystem::path& folder) {
  auto text = read_file_bounded(folder / kSettingsFileName, kSettingsFileBytes);
  if (!text) return Settings{};
  auto settings = settings_from_text(*text);
  if (!settings) return Settings{};
  return std::move(*settings);
}

std::expected<void, SettingsError> save_settings(const std::filesystem::path& folder, const Settings& settings) {
  // The text is built before anything touches the disk, so an invalid record neither creates the
  // folder nor disturbs the present file. The folder must exist before replace_file, which puts
  // its temporary file beside the target.
  auto text = settings_to_text(settings);
  if (!text) return std::unexpected(text.error());
  if (auto made = make_folders(folder); !made) return std::unexpected(SettingsError::io_failure(made.error()));
  if (auto replaced = replace_file(folder / kSettingsFileName, *text, kSettingsTempPrefix); !replaced) {
    return std::unexpected(SettingsError::io_failure(replaced.error()));
  }
  return {};
}

}  // namespace brenmar
