/*
 * Reads the capture table that a game addon left in a SavedVariables file and turns it into a
 * checked CreatorCapture. collect_account_captures walks the account folders,
 * read_creator_saved_variables tries two files in each, and capture_creator_profiles parses the
 * bytes and fills the result member by member, stopping at the first bad one. The capture's
 * version, 2 to 5, decides which members are read and in what shape, so it is settled first. The
 * addon names come next, because profiles and modules are held against them. Addons, profiles,
 * layouts, modules, cooldowns and accounts are sorted, so their order doesn't depend on the saved
 * table or the folder listing.
 */
#include "pack/capture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "files/files.h"
#include "game/name_lookup.h"
#include "json/json_reader.h"
#include "pack/pack_orders.h"
#include "pack/pack_writer.h"
#include "pack/text_rules.h"
#include "sort/compare.h"
#include "text/decimal.h"
#include "text/text_case.h"

namespace brenmar {
namespace {

// Up to this magnitude a double holds every whole number exactly. Beyond it neighbours merge, as
// 2^53 + 1 is stored as 2^53, so a larger value could not be trusted to be the one written.
constexpr double kMaxIntegral = 9007199254740991.0;  // 2^53 - 1
constexpr std::uint64_t kMaxIntegralUnsigned = 9007199254740991;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the times a pack document can hold.
constexpr std::int64_t kEarliestSeconds = -62167219200;
constexpr std::int64_t kLatestSeconds = 253402300799;
constexpr std::size_t kMaxCaptureAddons = 200;
constexpr std::size_t kMaxModules = 64;

using Failure = std::unexpected<CaptureError>;

// Nested problems are mostly reported under the outer member: a wrong "spec" inside one cooldown
// comes back as "cooldowns".
Failure bad(std::string_view member) {
  return Failure(CaptureError::bad_member(member));
}

// A number without a fractional part and of magnitude at most 2^53 - 1.
std::optional<std::int64_t> integral(const LuaValue* value) {
  const double* n = value == nullptr ? nullptr : value->as_number();
  // NaN fails the first comparison because it is unequal to itself, and infinity passes that one
  // but fails the magnitude test. Both must be gone before the cast, which is undefined for values
  // outside the target type.
  if (n == nullptr || std::trunc(*n) != *n || std::fabs(*n) > kMaxIntegral) return std::nullopt;
  return static_cast<std::int64_t>(*n);
}

// Both limits are themselves accepted. Fractional seconds are refused by integral, not rounded.
std::optional<std::int64_t> pack_time(const LuaValue* value) {
  auto seconds = integral(value);
  if (!seconds || *seconds < kEarliestSeconds || *seconds > kLatestSeconds) return std::nullopt;
  return seconds;
}

// Null for a key that isn't text, such as the numeric keys of a Lua list. The pointer refers into
// the entry.
const std::string* string_key(const LuaEntry& entry) {
  return std::get_if<std::string>(&entry.key);
}

const std::string* string_value(const LuaValue* value) {
  return value == nullptr ? nullptr : value->as_string();
}

const LuaTable* table_value(const LuaValue* value) {
  return value == nullptr ? nullptr : value->as_table();
}

// Only the boolean counts. Lua itself would treat 1 or "true" as true, but here they are refused.
bool is_true(const LuaValue& value) {
  const bool* flag = value.as_bool();
  return flag != nullptr && *flag;
}

// The add-on names in use: at most 200 entries of folder-name keys set to true, the
// maker's own add-ons removed, in text order.
std::expected<std::vector<std::string>, CaptureError> capture_addons(const LuaValue& capture) {
  const LuaTable* table = table_value(lua_table_get(capture, "addons"));
  // The limit counts the table as saved, before the maker's own addons are dropped: 199 others
  // plus the two own ones make 201 entries and are refused.
  if (table == nullptr || table->size() > kMaxCaptureAddons) return bad("addons");
  std::vector<std::string> names;
  for (const LuaEntry& entry : *table) {
    const std::string* name = string_key(entry);
    // A false value is an error and not a way to leave an addon out, so one such entry fails the
    // whole capture.
    if (name == nullptr || !is_valid_folder_key(*name) || !is_true(entry.value)) return bad("addons");
    if (ascii_iequals(*name, "BrenmarUI") || ascii_iequals(*name, "BrenmarCreator")) {
      continue;
    }
    names.push_back(*name);
  }
  sort_texts(names);
  return names;
}

// The text member `key` of `table` with the name rule; fails naming `key`.
std::expected<std::string, CaptureError> checked_text_member(const LuaValue& table, std::string_view key) {
  auto text = capture_text_member(table, key);
  if (!text) return text;
  return check_text_field(key, *text);
}

// The lists don't run in parallel: an addon version is recorded only from version 4 on and only
// when it is usable, and the profiles are sorted later. Match them by addon and resolution, never
// by index.
struct ProfilesRead {
  std::vector<CapturedProfile> profiles;
  std::vector<CapturedAddonVersion> versions;
};

// Version 2 has a single "profile" that names its addon inside. Version 3 has "profiles" keyed by
// addon, and versions 4 and 5 add a second level keyed by resolution. The member belonging to the
// other form is refused, while having neither gives an empty result.
std::expected<ProfilesRead, CaptureError> capture_profiles(const LuaValue& capture, std::int64_t version) {
  ProfilesRead read;
  const LuaValue* single = lua_table_get(capture, "profile");
  const LuaValue* many = lua_table_get(capture, "profiles");
  if (version == 2) {
    if (many != nullptr) return bad("profiles");
    if (single == nullptr) return read;
    auto addon = checked_text_member(*single, "addon");
    if (!addon) return Failure(addon.error());
    auto entry = capture_profile_entry(*single);
    if (!entry) return Failure(entry.error());
    read.profiles.push_back({std::move(*addon), std::nullopt, std::move(entry->name), std::move(entry->import)});
    return read;
  }
  if (single != nullptr) return bad("profiles");
  if (many == nullptr) return read;
  const LuaTable* addons = many->as_table();
  if (addons == nullptr) return bad("profiles");
  for (const LuaEntry& by_addon : *addons) {
    const std::string* addon = string_key(by_addon);
    if (addon == nullptr) return bad("profiles");
    if (version == 3) {
      auto entry = capture_profile_entry(by_addon.value);
      if (!entry) return Failure(entry.error());
      read.profiles.push_back({*addon, std::nullopt, std::move(entry->name), std::move(entry->import)});
      continue;
    }
    const LuaTable* by_resolution = by_addon.value.as_table();
    if (by_resolution == nullptr) return bad("profiles");
    for (const LuaEntry& one : *by_resolution) {
      const std::string* key = string_key(one);
      if (key == nullptr) return bad("profiles");
      std::optional<Resolution> resolution;
      // "all" leaves the resolution empty and must be the only key of its addon, so a table with
      // both "all" and a named resolution is refused.
      if (*key == "all") {
        if (by_resolution->size() != 1) return bad("profiles");
      } else {
        resolution = resolution_name(*key);
        if (!resolution) return bad("profiles");
      }
      auto entry = capture_profile_entry(one.value);
      if (!entry) return Failure(entry.error());
      read.profiles.push_back({*addon, resolution, std::move(entry->name), std::move(entry->import)});
      // Optional information: a missing or invalid version text is skipped and the profile is
      // kept, unlike the other members, which fail the capture.
      const std::string* made_with = string_value(lua_table_get(one.value, "addonVersion"));
      if (made_with != nullptr && is_valid_short_key(*made_with))
        read.versions.push_back({*addon, resolution, *made_with});
    }
  }
  return read;
}

std::expected<std::vector<CapturedLayout>, CaptureError> capture_layouts(const LuaValue& capture,
                                                                         std::int64_t version) {
  std::vector<CapturedLayout> layouts;
  if (version <= 3) {
    // Up to version 3 there is one layout and no resolution stored with it. It can be recorded as
    // 1440p because capture_creator_profiles has already refused these versions for any other
    // screen height.
    const LuaValue* edit_mode = lua_table_get(capture, "editMode");
    if (edit_mode == nullptr) return bad("editMode");
    auto entry = capture_profile_entry(*edit_mode);
    if (!entry) return Failure(entry.error());
    layouts.push_back({Resolution::k1440p, std::move(entry->name), std::move(entry->import)});
  } else {
    const LuaTable* table = table_value(lua_table_get(capture, "layouts"));
    if (table == nullptr) return bad("layouts");
    for (const LuaEntry& one : *table) {
      const std::string* key = string_key(one);
      auto resolution = key == nullptr ? std::nullopt : resolution_name(*key);
      if (!resolution) return bad("layouts");
      auto entry = capture_profile_entry(one.value);
      if (!entry) return Failure(entry.error());
      layouts.push_back({*resolution, std::move(entry->name), std::move(entry->import)});
    }
  }
  // Reached with an empty list only from version 4 on, when "layouts" is an empty table; the older
  // form has added its one layout by now. A capture without a layout is refused.
  if (layouts.empty()) return bad("layouts");
  stable_sort_by(layouts, [](const CapturedLayout& a, const CapturedLayout& b) {
    return compare_layout_order(a.resolution, b.resolution);
  });
  return layouts;
}

// The specialization part of a version 2 to 4 cooldown key: an optional "+" and decimal digits,
// above 0 and at most 2^53 - 1 (the largest specialization a pack document holds).
std::optional<std::uint64_t> key_specialization(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  auto value = parse_decimal(text, kMaxIntegralUnsigned);
  // Comparing an optional with 0 is false when it is empty, so a failed parse falls through and is
  // returned as nullopt too.
  if (value == 0) return std::nullopt;
  return value;
}

// Version 5 states class, specialization and name as members; older versions pack class and
// specialization into the key and get a derived name. Both ways end by rebuilding the id from
// those parts and comparing it with the key, so a key can't disagree with its contents.
std::expected<CapturedCooldown, CaptureError> capture_cooldown(const std::string& key, const LuaValue& value,
                                                               std::int64_t version, const GameFlavor& flavor) {
  CapturedCooldown cooldown;
  if (version == 5) {
    const LuaTable* table = value.as_table();
    if (table == nullptr || table->empty()) return bad("cooldowns");
    const std::string* class_token = string_value(lua_table_get(value, "class"));
    if (class_token == nullptr || !class_position_of(flavor, *class_token)) return bad("cooldowns");
    cooldown.class_token = *class_token;
    // A class-wide layout has no "spec". Where the flavor has no specializations, the mere
    // presence of the member is an error.
    if (const LuaValue* specialization = lua_table_get(value, "spec")) {
      auto number = integral(specialization);
      if (!flavor.has_specializations || !number || *number <= 0) return bad("cooldowns");
      cooldown.specialization = static_cast<std::uint64_t>(*number);
    }
    const std::string* name = string_value(lua_table_get(value, "name"));
    if (name == nullptr || !is_valid_cooldown_name(cooldown.class_token, cooldown.specialization.has_value(), *name)) {
      return bad("cooldowns");
    }
    cooldown.name = *name;
  } else {
    // "MAGE_63" gives class "MAGE" and specialization 63. Without an underscore `find` returns
    // npos, and substr(0, npos) takes the whole key as the class.
    const std::size_t underscore = key.find('_');
    cooldown.class_token = key.substr(0, underscore);
    if (underscore != std::string::npos) {
      if (!flavor.has_specializations) return bad("cooldowns");
      cooldown.specialization = key_specialization(std::string_view(key).substr(underscore + 1));
      if (!cooldown.specialization) return bad("cooldowns");
    }
    // Comes before the default name is built, so that only a class known to this flavor is used
    // for it.
    if (!class_position_of(flavor, cooldown.class_token)) return bad("cooldowns");
    cooldown.name = default_cooldown_name(flavor, cooldown.class_token, cooldown.specialization);
    // A long class name with a specialization number of many digits makes a name over the
    // length a pack holds.
    if (!is_valid_cooldown_name(cooldown.class_token, cooldown.specialization.has_value(), cooldown.name)) {
      return bad("cooldowns");
    }
  }
  cooldown.id = cooldown_layout_id(flavor, cooldown.class_token, cooldown.specialization, cooldown.name);
  // For versions 2 to 4 this is the first test that the value is a table at all; version 5 has
  // tested it above.
  if (cooldown.id != key || !value.is_table()) return bad("cooldowns");
  const std::string* import = string_value(lua_table_get(value, "import"));
  auto at = pack_time(lua_table_get(value, "at"));
  if (import == nullptr || import->empty() || !at) return bad("cooldowns");
  cooldown.import = *import;
  cooldown.at = *at;
  if (const LuaValue* tree = lua_table_get(value, "tree")) {
    auto number = integral(tree);
    // "tree" is accepted only where "spec" is refused, so a cooldown never carries both. The range
    // 1 to 3 also makes the narrowing to eight bits lossless.
    if (version != 5 || flavor.has_specializations || !number || *number < 1 || *number > 3) return bad("cooldowns");
    cooldown.tree = static_cast<std::uint8_t>(*number);
  }
  return cooldown;
}

// The capture table of a file: "BrenmarCreatorDB".capture, else "BrenmarUIDB".capture.
const LuaValue* find_capture(const std::vector<LuaAssignment>& assignments) {
  // When a name is assigned more than once, the first assignment is used.
  auto named = [&assignments](std::string_view name) -> const LuaValue* {
    for (const LuaAssignment& a : assignments) {
      if (a.name == name) return &a.value;
    }
    return nullptr;
  };
  for (std::string_view name : {"BrenmarCreatorDB", "BrenmarUIDB"}) {
    const LuaValue* saved = named(name);
    if (saved == nullptr || !saved->is_table()) continue;
    // A saved table without "capture" lets the search go on to the second name, but a "capture"
    // that is present ends it, even if it later proves invalid. The pointer refers into
    // `assignments`, which must outlive it.
    if (const LuaValue* capture = lua_table_get(*saved, "capture")) return capture;
  }
  return nullptr;
}

}  // namespace

// Shared by profiles and layouts, so a failure says "name" or "import" without telling which list
// it came from. The import text is only tested for being non-empty and is otherwise kept as saved.
std::expected<CapturedEntry, CaptureError> capture_profile_entry(const LuaValue& value) {
  const std::string* name = string_value(lua_table_get(value, "name"));
  if (name == nullptr || !is_valid_title(*name)) return bad("name");
  const std::string* import = string_value(lua_table_get(value, "import"));
  if (import == nullptr || import->empty()) return bad("import");
  return CapturedEntry{*name, *import};
}

std::expected<std::string, CaptureError> capture_text_member(const LuaValue& table, std::string_view key) {
  const std::string* text = string_value(lua_table_get(table, key));
  // An empty text is treated like a missing one.
  if (text == nullptr || text->empty()) return bad(key);
  return *text;
}

std::expected<std::string, CaptureError> check_text_field(std::string_view field, std::string_view text) {
  if (!is_valid_name(text)) return bad(field);
  return std::string(text);
}

std::expected<std::int64_t, CaptureError> capture_time(const LuaValue& capture) {
  auto at = pack_time(lua_table_get(capture, "at"));
  if (!at) return bad("at");
  return *at;
}

// Empty optional and empty list differ: nullopt means that no module choice applies, because the
// member is absent or empty or its addon isn't kept, while an empty list means the addon is kept
// and its "off" table had no entries.
std::expected<std::optional<std::vector<std::string>>, CaptureError> capture_modules(
    const LuaValue& capture, std::span<const std::string> kept_addons) {
  const LuaValue* modules = lua_table_get(capture, "modules");
  if (modules == nullptr) return std::nullopt;
  const LuaTable* owners = modules->as_table();
  if (owners == nullptr) return bad("modules");
  if (owners->empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const LuaEntry& owner : *owners) {
    const std::string* key = string_key(owner);
    const LuaTable* off = table_value(lua_table_get(owner.value, "off"));
    // "DornwickUI" is the only owner accepted; another key fails the capture instead of being
    // passed over.
    if (key == nullptr || *key != "DornwickUI" || !owner.value.is_table() || off == nullptr) return bad("modules");
    for (const LuaEntry& module : *off) {
      const std::string* name = string_key(module);
      if (name == nullptr || !is_valid_addon_folder_name(*name) || !is_true(module.value)) return bad("modules");
      names.push_back(*name);
    }
  }
  sort_texts(names);
  // adjacent_find sees only neighbours, so it needs the sort above to bring equal names together.
  if (std::adjacent_find(names.begin(), names.end()) != names.end() || names.size() > kMaxModules) {
    return bad("modules");
  }
  // Asked last, so a malformed "modules" fails the capture even when its addon isn't among the
  // kept ones and the list would be dropped.
  if (std::find(kept_addons.begin(), kept_addons.end(), "DornwickUI") == kept_addons.end()) return std::nullopt;
  return names;
}

// An absent "cooldowns" is a valid capture with none. The flavor decides which classes and
// specializations are accepted and also sets the sort order.
std::expected<std::vector<CapturedCooldown>, CaptureError> capture_cooldowns(const LuaValue& capture,
                                                                             std::int64_t version,
                                                                             const GameFlavor& pack_flavor) {
  std::vector<CapturedCooldown> cooldowns;
  const LuaValue* value = lua_table_get(capture, "cooldowns");
  if (value == nullptr) return cooldowns;
  const LuaTable* table = value->as_table();
  if (table == nullptr) return bad("cooldowns");
  for (const LuaEntry& entry : *table) {
    const std::string* key = string_key(entry);
    if (key == nullptr) return bad("cooldowns");
    auto cooldown = capture_cooldown(*key, entry.value, version, pack_flavor);
    if (!cooldown) return Failure(cooldown.error());
    cooldowns.push_back(std::move(*cooldown));
  }
  stable_sort_by(cooldowns, [&pack_flavor](const CapturedCooldown& a, const CapturedCooldown& b) {
    return compare_cooldown_order(pack_flavor, {a.class_token, a.specialization, a.name},
                                  {b.class_token, b.specialization, b.name});
  });
  return cooldowns;
}

// The order of the steps decides which member is named when several are bad. The result keeps a
// pointer to the flavor and no copy, so that flavor must outlive the capture.
std::expected<CreatorCapture, CaptureError> capture_creator_profiles(std::string_view bytes,
                                                                     const GameFlavor& game_flavor) {
  auto assignments = parse_saved_variables(bytes);
  if (!assignments) return Failure(CaptureError::unreadable_file(assignments.error()));
  const LuaValue* found = find_capture(*assignments);
  if (found == nullptr) return Failure(CaptureError::no_capture());
  const LuaValue& capture = *found;
  const LuaTable* members = capture.as_table();
  // A capture that is empty or not a table is reported as a bad "version", the first member that
  // would be missed.
  if (members == nullptr || members->empty()) return bad("version");

  CreatorCapture result;
  result.flavor = &flavor_or_forever(game_flavor);

  auto version = integral(lua_table_get(capture, "version"));
  if (!version || *version < 2 || *version > 5) return bad("version");
  // An empty optional is unequal to 1440, so a missing "screenHeight" is refused along with a
  // wrong one. From version 4 on the member isn't read, as layouts carry their own resolution.
  if (*version <= 3 && integral(lua_table_get(capture, "screenHeight")) != 1440) return bad("screenHeight");

  auto addons = capture_addons(capture);
  if (!addons) return Failure(addons.error());
  result.addons = std::move(*addons);

  auto profiles = capture_profiles(capture, *version);
  if (!profiles) return Failure(profiles.error());
  for (const CapturedProfile& profile : profiles->profiles) {
    // The maker's own addons were removed from this list, so a profile saved for "BrenmarUI" is
    // refused as well. The comparison is exact, including letter case.
    if (std::find(result.addons.begin(), result.addons.end(), profile.addon) == result.addons.end()) {
      return bad("profiles");
    }
  }
  result.profiles = std::move(profiles->profiles);
  result.addonVersions = std::move(profiles->versions);
  stable_sort_by(result.profiles, [](const CapturedProfile& a, const CapturedProfile& b) {
    return compare_profile_order({a.addon, a.resolution}, {b.addon, b.resolution});
  });

  auto layouts = capture_layouts(capture, *version);
  if (!layouts) return Failure(layouts.error());
  result.layouts = std::move(*layouts);

  auto character = checked_text_member(capture, "character");
  if (!character) return Failure(character.error());
  result.character = std::move(*character);
  auto realm = checked_text_member(capture, "realm");
  if (!realm) return Failure(realm.error());
  result.realm = std::move(*realm);

  auto at = capture_time(capture);
  if (!at) return Failure(at.error());
  result.at = *at;

  auto modules = capture_modules(capture, result.addons);
  if (!modules) return Failure(modules.error());
  result.modules = std::move(*modules);

  // Uses the flavor stored in the result and not game_flavor, since flavor_or_forever may have
  // chosen a different one.
  auto cooldowns = capture_cooldowns(capture, *version, *result.flavor);
  if (!cooldowns) return Failure(cooldowns.error());
  result.cooldowns = std::move(*cooldowns);
  return result;
}

std::optional<AccountCapture> read_creator_saved_variables(const std::filesystem::path& account_folder,
                                                           const GameFlavor& game_flavor) {
  std::string account = account_folder.filename().string();
  // A path ending in a separator has an empty filename and gives nothing, so pass the folder
  // without one.
  if (account.empty() || !is_valid_utf8(account) || !is_real_folder(account_folder)) return std::nullopt;
  // The first file with a valid capture wins. A file that is missing, unreadable or holds a bad
  // capture only moves the search to the next, and its error is dropped.
  for (std::string_view file : {"SavedVariables/BrenmarCreator.lua", "SavedVariables/BrenmarUI.lua"}) {
    auto path = find_path_ignoring_case(account_folder, file);
    if (!path) continue;
    auto bytes = read_file_limited(*path, kSavedVariablesMaxBytes);
    if (!bytes) continue;
    auto capture = capture_creator_profiles(*bytes, game_flavor);
    // Moving `account` inside the loop is sound only because this return ends it.
    if (capture) return AccountCapture{std::move(account), std::move(*capture)};
  }
  return std::nullopt;
}

// A missing or unlistable account folder gives the same empty list as accounts without captures;
// callers can't tell these apart.
std::vector<AccountCapture> collect_account_captures(const std::filesystem::path& game_folder,
                                                     const GameFlavor& game_flavor) {
  std::vector<AccountCapture> captures;
  auto accounts = find_path_ignoring_case(game_folder, "WTF/Account");
  if (!accounts) return captures;
  auto entries = list_folder(*accounts);
  if (!entries) return captures;
  for (const FolderEntry& entry : *entries) {
    if (entry.type != EntryType::Folder || !is_valid_utf8(entry.name)) continue;
    if (auto capture = read_creator_saved_variables(*accounts / entry.name, game_flavor)) {
      captures.push_back(std::move(*capture));
    }
  }
  // A folder listing has no dependable order, so sorting by account name keeps the result the same
  // from run to run.
  stable_sort_by(captures,
                 [](const AccountCapture& a, const AccountCapture& b) { return compare_text(a.account, b.account); });
  return captures;
}

}  // namespace brenmar
