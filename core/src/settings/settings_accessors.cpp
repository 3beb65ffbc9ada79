/*
 * Reads and changes single settings through a SettingsStore. A getter loads the whole record and
 * hands out a copy of one part. A setter checks the keys and texts it is given, then passes a
 * callback to the store's update, which edits the record and answers whether the change is to be
 * kept. Keyed lists are edited by erasing the old entries of the key, adding the new one and
 * sorting again, so the edited key ends up in the list once.
 */
#include "settings/settings_accessors.h"

#include <algorithm>
#include <utility>

#include "settings/settings_orders.h"

namespace brenmar {

namespace {

SettingsResult invalid_input() {
  return std::unexpected(SettingsError::invalid_input());
}

// Groups and keyed entries in text order of their keys, equal keys in the order given.
template <class T>
void sort_by_key(std::vector<T>& items) {
  stable_sort_by(items, [](const T& a, const T& b) { return compare_text(a.key, b.key); });
}

void sort_game_folders(std::vector<GameFolder>& folders) {
  stable_sort_by(folders, [](const GameFolder& a, const GameFolder& b) {
    return compare_game_folder_order(a.key, a.folder, b.key, b.folder);
  });
}

// The comparison reads choices through KeyFlag, so the lambda turns each AddonChoice into its key
// and flag.
void sort_choice_groups(std::vector<AddonChoiceGroup>& groups) {
  stable_sort_by(groups, [](const AddonChoiceGroup& a, const AddonChoiceGroup& b) {
    return compare_choice_group_order(a.key, a.choices, b.key, b.choices, [](const AddonChoice& c) {
      return KeyFlag{c.key, c.chosen};
    });
  });
}

// Removes every entry with the key, not just the first, so that one push_back afterwards leaves a
// single entry even when the list held repeats. Without a match the list stays as it is.
template <class T>
void erase_key(std::vector<T>& items, std::string_view key) {
  std::erase_if(items, [key](const T& e) { return e.key == key; });
}

// The pointer leads into `items` and is good only while that list lives unchanged. Callers copy
// what they need before they erase or add entries, and getters keep the loaded record in a local
// for the same reason.
template <class T>
const T* first_with_key(const std::vector<T>& items, std::string_view key) {
  auto it = std::find_if(items.begin(), items.end(), [key](const T& e) { return e.key == key; });
  return it == items.end() ? nullptr : &*it;
}

// Keeps the first entry of each key, in the order given.
template <class T, class KeyOf>
void keep_first_of_each_key(std::vector<T>& items, KeyOf key_of) {
  // For the keys a, b, a the result is a, b, with the value of the first a. Each key is compared
  // with those already seen, so the work grows with the square of the list, which is acceptable
  // for groups of at most 200 entries.
  std::vector<std::string> seen;
  std::vector<T> kept;
  for (T& item : items) {
    std::string_view key = key_of(item);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    // The key is copied before the item is moved, because the view points into the item's own
    // text.
    seen.emplace_back(key);
    kept.push_back(std::move(item));
  }
  items = std::move(kept);
}

std::vector<std::string> flavor_keys(std::span<const GameFlavor* const> flavors) {
  std::vector<std::string> keys;
  for (const GameFlavor* f : flavors) {
    // Null pointers are skipped. Order and repeats are kept, so callers that need unique keys sort
    // them afterwards.
    if (f != nullptr) keys.emplace_back(f->key);
  }
  return keys;
}

// Answers true even when the new value equals the old one, so a setter built on this asks for a
// save each time.
SettingsResult change_always(SettingsStore& store, const std::function<void(Settings&)>& change) {
  return store.update([&change](Settings& s) {
    change(s);
    return true;
  });
}

// The list (created when unset) with the flavors' keys added, sorted, each once.
SettingsResult add_flavor_keys(SettingsStore& store, std::optional<std::vector<std::string>> Settings::*list,
                               std::span<const GameFlavor* const> flavors) {
  std::vector<std::string> keys = flavor_keys(flavors);
  return change_always(store, [list, &keys](Settings& s) {
    // With no flavors given, an unset list still becomes a set, empty one. A list of b with a and
    // b added ends as a, b.
    std::vector<std::string> keys_now = (s.*list).value_or(std::vector<std::string>{});
    keys_now.insert(keys_now.end(), keys.begin(), keys.end());
    sort_unique_texts(keys_now);
    s.*list = std::move(keys_now);
  });
}

}  // namespace

bool settings_beta(const SettingsStore& store) {
  return store.load().beta;
}

bool settings_auto_update(const SettingsStore& store) {
  return store.load().auto_update;
}

bool settings_addon_updates_asked(const SettingsStore& store) {
  return store.load().addon_updates_asked;
}

std::optional<OnClose> settings_on_close(const SettingsStore& store) {
  return store.load().on_close;
}

std::optional<ManagerKind> settings_addon_updates(const SettingsStore& store) {
  return store.load().addon_updates;
}

// Null when no game is chosen, and also when the stored key names no flavor.
const GameFlavor* settings_selected_game(const SettingsStore& store) {
  auto game = store.load().game;
  return game ? flavor_from_key(*game) : nullptr;
}

std::optional<std::string> settings_game_folder(const SettingsStore& store, const GameFlavor& flavor) {
  Settings s = store.load();
  const GameFolder* entry = first_with_key(s.game_folders, flavor.key);
  if (entry == nullptr) return std::nullopt;
  return entry->folder;
}

bool settings_game_hidden(const SettingsStore& store, const GameFlavor& flavor) {
  Settings s = store.load();
  return std::find(s.hidden_games.begin(), s.hidden_games.end(), flavor.key) != s.hidden_games.end();
}

// None means that the list was never set, which differs from a list that is set and empty.
std::optional<std::vector<std::string>> settings_seen_games(const SettingsStore& store) {
  return store.load().seen_games;
}

std::optional<std::vector<std::string>> settings_played_games(const SettingsStore& store) {
  return store.load().played_games;
}

// A missing group and a group without links both give an empty list.
std::vector<ProjectLink> settings_links_for(const SettingsStore& store, std::string_view group_key) {
  Settings s = store.load();
  const LinkGroup* group = first_with_key(s.links, group_key);
  return group == nullptr ? std::vector<ProjectLink>{} : group->links;
}

std::vector<AddonOverride> settings_overrides_for(const SettingsStore& store, std::string_view group_key) {
  Settings s = store.load();
  const OverrideGroup* group = first_with_key(s.addon_overrides, group_key);
  return group == nullptr ? std::vector<AddonOverride>{} : group->overrides;
}

std::vector<AddonChoice> settings_addon_choices(const SettingsStore& store, std::string_view group_key) {
  Settings s = store.load();
  const AddonChoiceGroup* group = first_with_key(s.addons, group_key);
  return group == nullptr ? std::vector<AddonChoice>{} : group->choices;
}

std::vector<SectionOpen> settings_open_sections(const SettingsStore& store) {
  return store.load().open;
}

std::optional<std::string> settings_started_version(const SettingsStore& store) {
  return store.load().started_version;
}

SettingsResult settings_set_beta(SettingsStore& store, bool beta) {
  return change_always(store, [beta](Settings& s) { s.beta = beta; });
}

SettingsResult settings_set_auto_update(SettingsStore& store, bool auto_update) {
  return change_always(store, [auto_update](Settings& s) { s.auto_update = auto_update; });
}

// Goes one way: no function here sets the flag back to false. settings_set_overrides raises it
// too.
SettingsResult settings_set_addon_updates_asked(SettingsStore& store) {
  return change_always(store, [](Settings& s) { s.addon_updates_asked = true; });
}

SettingsResult settings_set_on_close(SettingsStore& store, OnClose on_close) {
  return change_always(store, [on_close](Settings& s) { s.on_close = on_close; });
}

SettingsResult settings_set_game(SettingsStore& store, const GameFlavor& flavor) {
  return change_always(store, [&flavor](Settings& s) { s.game = std::string(flavor.key); });
}

SettingsResult settings_set_game_folder(SettingsStore& store, const GameFlavor& flavor, std::string_view folder) {
  if (!is_absolute_folder(folder)) return invalid_input();
  return change_always(store, [&flavor, folder](Settings& s) {
    erase_key(s.game_folders, flavor.key);
    s.game_folders.push_back({std::string(flavor.key), std::string(folder)});
    sort_game_folders(s.game_folders);
  });
}

SettingsResult settings_set_game_hidden(SettingsStore& store, const GameFlavor& flavor, bool hidden) {
  return change_always(store, [&flavor, hidden](Settings& s) {
    // The key is taken out first in both cases, so showing a game ends here. Showing does not
    // bring back what hiding removed: the folder and the selection stay gone until they are set
    // again.
    std::erase(s.hidden_games, flavor.key);
    if (!hidden) return;
    s.hidden_games.emplace_back(flavor.key);
    // Each key once: a repeated key in the loaded list would otherwise push the list
    // past its three entries and make the change unsavable.
    sort_unique_texts(s.hidden_games);
    erase_key(s.game_folders, flavor.key);
    // An unset game compares unequal to the key, so no separate test is needed. Another selected
    // game is kept.
    if (s.game == flavor.key) s.game.reset();
  });
}

SettingsResult settings_set_seen_games(SettingsStore& store, std::span<const GameFlavor* const> flavors) {
  std::vector<std::string> keys = flavor_keys(flavors);
  // Replaces the stored list, where settings_add_seen_games extends it.
  sort_unique_texts(keys);
  return change_always(store, [&keys](Settings& s) { s.seen_games = keys; });
}

SettingsResult settings_add_seen_games(SettingsStore& store, std::span<const GameFlavor* const> flavors) {
  return add_flavor_keys(store, &Settings::seen_games, flavors);
}

SettingsResult settings_add_played_games(SettingsStore& store, std::span<const GameFlavor* const> flavors) {
  return add_flavor_keys(store, &Settings::played_games, flavors);
}

SettingsResult settings_set_link(SettingsStore& store, std::string_view group_key, std::string_view addon_key,
                                 const std::optional<ProjectLink>& link) {
  if (!is_valid_group_key(group_key) || !is_valid_addon_key(addon_key)) return invalid_input();
  if (link) {
    // The link must name the add-on it is stored under. Otherwise the callback would erase the
    // entry of one add-on and add one for another, which might then be listed twice.
    if (link->addon_key != addon_key || !is_valid_project_number(link->project)) return invalid_input();
    if (link->kept_over && !is_valid_project_number(*link->kept_over)) return invalid_input();
  }
  return change_always(store, [group_key, addon_key, &link](Settings& s) {
    const LinkGroup* current = first_with_key(s.links, group_key);
    // A copy, because erase_key below destroys the group that `current` points to. With no link
    // given, the old one is just removed; if it was the last, an empty group stays in the record,
    // and the writer leaves it out of the file.
    std::vector<ProjectLink> links = current == nullptr ? std::vector<ProjectLink>{} : current->links;
    std::erase_if(links, [addon_key](const ProjectLink& l) { return l.addon_key == addon_key; });
    if (link) links.push_back(*link);
    stable_sort_by(links,
                   [](const ProjectLink& a, const ProjectLink& b) { return compare_text(a.addon_key, b.addon_key); });
    erase_key(s.links, group_key);
    s.links.push_back({std::string(group_key), std::move(links)});
    sort_by_key(s.links);
  });
}

SettingsResult settings_set_overrides(SettingsStore& store, std::string_view group_key,
                                      std::optional<ManagerKind> general, std::span<const AddonOverride> pairs) {
  if (!is_valid_group_key(group_key) || pairs.size() > kSettingsGroupEntries) return invalid_input();
  for (const AddonOverride& p : pairs) {
    if (!is_valid_addon_key(p.key)) return invalid_input();
  }
  std::vector<AddonOverride> group;
  for (const AddonOverride& p : pairs) {
    // A pair that matches the general manager adds nothing and is dropped. This happens before
    // repeats are removed: with no general manager, the pairs a to none and a to some manager keep
    // the second, since the first is already gone.
    if (p.updater.manager != general) group.push_back(p);
  }
  // The sort is stable, so among repeats the first one given stays in front and is the one kept.
  sort_by_key(group);
  keep_first_of_each_key(group, [](const AddonOverride& o) -> std::string_view { return o.key; });
  return change_always(store, [group_key, general, &group](Settings& s) {
    // The general choice, the asked flag and the group change in one update, so a save cannot hold
    // one without the others.
    s.addon_updates = general;
    s.addon_updates_asked = true;
    erase_key(s.addon_overrides, group_key);
    s.addon_overrides.push_back({std::string(group_key), group});
    sort_by_key(s.addon_overrides);
  });
}

SettingsResult settings_set_addon_choices(SettingsStore& store, std::string_view group_key,
                                          std::span<const AddonChoice> choices) {
  // The count is tested before repeats are dropped, so 201 entries are refused even if fewer keys
  // would remain.
  if (!is_valid_group_key(group_key) || choices.size() > kSettingsGroupEntries) return invalid_input();
  for (const AddonChoice& c : choices) {
    if (!is_valid_addon_key(c.key)) return invalid_input();
  }
  // A repeated key would write an object that names a member twice; the first entry
  // is the one every reader takes.
  std::vector<AddonChoice> list(choices.begin(), choices.end());
  keep_first_of_each_key(list, [](const AddonChoice& c) -> std::string_view { return c.key; });
  return change_always(store, [group_key, &list](Settings& s) {
    // An empty list is stored as a group of its own and written as {}, unlike an empty link or
    // override group.
    erase_key(s.addons, group_key);
    s.addons.push_back({std::string(group_key), list});
    sort_choice_groups(s.addons);
  });
}

SettingsResult settings_change_addon_choices(SettingsStore& store, std::string_view group_key,
                                             std::string_view fallback_key, const AddonChoicesChange& change) {
  if (!is_valid_group_key(group_key)) return invalid_input();
  // The callback can answer just true or false, so this flag carries out the reason for a false.
  // Running `change` inside the update means it works on the record being saved and not on an
  // earlier load.
  bool refused = false;
  const SettingsResult saved = store.update([&](Settings& s) {
    const AddonChoiceGroup* group = first_with_key(s.addons, group_key);
    // An empty own group falls back too, not just a missing one. The fallback group serves as a
    // starting point: the result is stored under `group_key`, and the fallback's entries stay
    // unchanged.
    if (group == nullptr || group->choices.empty()) group = first_with_key(s.addons, fallback_key);
    std::vector<AddonChoice> list = change(group == nullptr ? std::vector<AddonChoice>{} : group->choices);
    refused = list.size() > kSettingsGroupEntries ||
              std::any_of(list.begin(), list.end(), [](const AddonChoice& c) { return !is_valid_addon_key(c.key); });
    // Leaves before the record is touched, so a refused list changes nothing.
    if (refused) return false;
    keep_first_of_each_key(list, [](const AddonChoice& c) -> std::string_view { return c.key; });
    erase_key(s.addons, group_key);
    s.addons.push_back({std::string(group_key), std::move(list)});
    sort_choice_groups(s.addons);
    return true;
  });
  // Tested before the store's own result, which would not tell the caller that the list was
  // invalid. If the update fails before the callback runs, the flag is still false and that error
  // is returned.
  if (refused) return invalid_input();
  return saved;
}

SettingsResult settings_set_section_open(SettingsStore& store, std::string_view name, bool open) {
  if (name != kEarlierReleasesSection) return invalid_input();
  return change_always(store, [name, open](Settings& s) {
    // The old entry is removed first, so toggling a section repeatedly leaves one entry with the
    // latest state.
    std::erase_if(s.open, [name](const SectionOpen& o) { return o.name == name; });
    s.open.push_back({std::string(name), open});
    stable_sort_by(s.open, [](const SectionOpen& a, const SectionOpen& b) {
      return compare_key_flag({a.name, a.open}, {b.name, b.open});
    });
  });
}

SettingsResult settings_record_started_version(SettingsStore& store, std::string_view version) {
  if (!is_valid_version_text(version)) return invalid_input();
  return change_always(store, [version](Settings& s) { s.started_version = std::string(version); });
}

SettingsResult move_forever_beta_folder(SettingsStore& store, const FolderHasFlavor& has_flavor) {
  const GameFlavor& forever = forever_flavor();
  const GameFlavor& beta = forever_beta_flavor();
  // The folders are examined without the writer lock; the move is made only when the
  // entry is still the one examined.
  std::optional<std::string> folder = settings_game_folder(store, forever);
  // The move is due when the folder stored for "forever" holds the beta and not the regular game.
  // With no folder, with both or with neither, the call succeeds and changes nothing.
  if (!folder || !has_flavor(*folder, beta) || has_flavor(*folder, forever)) return {};
  return store.update([&](Settings& s) {
    const GameFolder* entry = first_with_key(s.game_folders, forever.key);
    // Another writer may have changed the folder since it was examined; the findings would then
    // not apply to the new one, so the move is dropped.
    if (entry == nullptr || entry->folder != *folder) return false;
    erase_key(s.game_folders, forever.key);
    // An earlier folder of the beta gives way to the moved one. After the erasing, `entry` no
    // longer points to valid data, which is why the push uses the local copy of the folder.
    erase_key(s.game_folders, beta.key);
    s.game_folders.push_back({std::string(beta.key), *folder});
    sort_game_folders(s.game_folders);
    // The selection follows the folder when it was unset or on the moved game; a different
    // selected game is kept.
    if (!s.game || *s.game == forever.key) s.game = std::string(beta.key);
    return true;
  });
}

// A key without an entry counts as chosen. The second value tells such a key in a list that has
// entries from one in an empty list: with the list a, asking for b gives true, true, while an
// empty list gives true, false.
AddonChoiceLookup addon_choice(std::span<const AddonChoice> choices, std::string_view key) {
  for (const AddonChoice& c : choices) {
    if (c.key == key) return {c.chosen, false};
  }
  return {true, !choices.empty()};
}

// Take a off and x on as the current choices, a and b as the keys, and b to be turned off. First b
// is added as on, then it is set to off, then x is dropped because it is on and not among the
// keys. The result is a off, b off.
std::vector<AddonChoice> addon_choices_with(std::span<const AddonChoice> current, std::span<const std::string> keys,
                                            std::string_view key, bool chosen) {
  std::vector<AddonChoice> result(current.begin(), current.end());
  auto present = [&result](std::string_view k) {
    return std::any_of(result.begin(), result.end(), [k](const AddonChoice& c) { return c.key == k; });
  };
  for (const std::string& k : keys) {
    // The test looks at the growing result, so a key repeated in `keys` is added once.
    if (!present(k)) result.push_back({k, true});
  }
  for (AddonChoice& c : result) {
    // A `key` found neither in the current choices nor in `keys` has no entry to change, and the
    // call leaves it out.
    if (c.key == key) c.chosen = chosen;
  }
  // Runs after the flag is set, so an entry just turned on but absent from `keys` goes too.
  // Dropping it loses nothing, since addon_choice takes a missing key as chosen. An entry that is
  // off stays, so the choice is still known if the add-on comes back.
  std::erase_if(result, [keys](const AddonChoice& c) {
    return c.chosen && std::find(keys.begin(), keys.end(), c.key) == keys.end();
  });
  stable_sort_by(result, [](const AddonChoice& a, const AddonChoice& b) {
    return compare_key_flag({a.key, a.chosen}, {b.key, b.chosen});
  });
  return result;
}

}  // namespace brenmar
