/*
 * Builds the JSON value of a pack member by member, choosing the members by the pack's format, and
 * derives the texts and ids that rest on it. pack_to_json is the root: pack_canonical_text and
 * pack_content_id both serialise its result, the first with the id and the second without. The
 * reader compares a document with this output, so a change to which members a format writes
 * changes which documents it accepts as well as the content ids. Profile and cooldown ids are
 * hashed from short prefixed texts instead, independent of the document.
 */
#include "pack/pack_writer.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "hash/sha256.h"
#include "json/json_writer.h"
#include "time/time_text.h"

namespace brenmar {
namespace {

JsonValue curseforge_object(std::uint64_t project) {
  return JsonObject{{"project", JsonValue(project)}};
}

// The list opens with the "brenmarui" entry for every pack, even one without add-ons. Up to format
// 3 one entry follows for each folder; from format 4 one follows for each group, with its folders
// inside.
JsonValue addons_value(const Pack& pack) {
  JsonArray addons;
  addons.push_back(JsonObject{{"id", "brenmarui"}});
  const std::int64_t f = pack.format;
  if (f <= 3) {
    for (const std::string& folder : pack.addon_folders) {
      JsonObject entry{{"folder", folder}};
      if (pack.legacy_version && pack.legacy_version->folder == folder) {
        entry.push_back({"version", pack.legacy_version->version});
      }
      // The project belongs to the group, so a folder's entry has to fetch it through the group
      // found for that folder. Without a group or a project the member is left out.
      const PackAddonGroup* group = find_addon_in_pack(pack, folder);
      if (group != nullptr && group->curseforge_project) {
        entry.push_back({"curseforge", curseforge_object(*group->curseforge_project)});
      }
      addons.push_back(std::move(entry));
    }
    return addons;
  }
  for (const PackAddonGroup& group : pack.groups) {
    JsonArray folders(group.folders.begin(), group.folders.end());
    JsonObject object{{"id", group.id}, {"folders", std::move(folders)}};
    if (group.curseforge_project) object.push_back({"curseforge", curseforge_object(*group.curseforge_project)});
    // Written as true or not at all; false never appears in a document.
    if (group.interface && f >= 6) object.push_back({"interface", true});
    if (group.title && f >= 7) object.push_back({"title", *group.title});
    addons.push_back(std::move(object));
  }
  return addons;
}

JsonValue profile_object(const Pack& pack, const PackProfile& profile) {
  // The document names the profile's add-on by its group's id. The profile's own text is the
  // fallback when no group is found.
  const PackAddonGroup* group = find_group_of_addon(pack, profile);
  JsonObject object{{"id", profile.id},
                    {"addon", group != nullptr ? group->id : profile.addon},
                    {"source", profile.source},
                    {"import", profile.import}};
  // This member depends only on the profile holding a time, while the two after it also need a
  // minimum format.
  if (profile.pasted_at) object.push_back({"pastedAt", pack_time_text(*profile.pasted_at)});
  if (profile.resolution && pack.format >= 8) object.push_back({"resolution", resolution_text(*profile.resolution)});
  if (profile.made_with && pack.format >= 11) object.push_back({"madeWith", *profile.made_with});
  return object;
}

JsonValue cooldown_object(const Pack& pack, const CooldownLayout& layout) {
  const std::int64_t f = pack.format;
  JsonObject object;
  if (f >= 5) {
    object.push_back({"class", layout.class_token});
    if (layout.specialization) object.push_back({"spec", JsonValue(*layout.specialization)});
  }
  if (f >= 9) object.push_back({"name", layout.name});
  object.push_back({"revision", JsonValue(layout.revision)});
  // The captured content is kept apart from the layout and joined by layout id. A layout without
  // content is still written, with its revision but without the import and the time.
  if (const CapturedCooldown* content = find_cooldown_content(pack, layout.id)) {
    object.push_back({"import", content->import});
    object.push_back({"pastedAt", pack_time_text(content->at)});
    if (f >= 9 && content->tree) object.push_back({"tree", JsonValue(static_cast<unsigned>(*content->tree))});
  }
  return object;
}

// Callers take 16 digits (64 bits) for the content id and 8 (32 bits) for profile and cooldown
// ids.
std::string hex_prefix(std::string_view text, std::size_t digits) {
  return sha256_hex(text).substr(0, digits);
}

}  // namespace

std::string pack_time_text(std::int64_t seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t millis;
  // The limits are tested by division because a signed overflow in the multiplication would be
  // undefined. 9223372036854775 seconds still fits as 9223372036854775000 milliseconds; one second
  // more gives kMax.
  if (seconds > kMax / 1000) {
    millis = kMax;
  } else if (seconds < kMin / 1000) {
    millis = kMin;
  } else {
    millis = seconds * 1000;
  }
  return format_rfc3339_utc(millis);
}

JsonValue pack_to_json(const Pack& pack, bool with_id) {
  const std::int64_t f = pack.format;
  JsonObject root;
  root.push_back({"addons", addons_value(pack)});
  if (f >= 5) {
    JsonArray profiles;
    for (const PackProfile& profile : pack.profiles) profiles.push_back(profile_object(pack, profile));
    root.push_back({"profiles", std::move(profiles)});
  } else {
    // Below format 5 there is room for one profile: the first is written and later ones are
    // dropped. A pack without profiles gets the object with three empty texts, not a missing
    // member.
    const PackProfile* first = pack.profiles.empty() ? nullptr : &pack.profiles.front();
    root.push_back({"profile", JsonObject{{"addon", first ? first->addon : std::string()},
                                          {"source", first ? first->source : std::string()},
                                          {"import", first ? first->import : std::string()}}});
  }
  root.push_back({"pack", JsonValue(static_cast<long long>(f))});
  // pack.flavor must point to a flavor here and in profile_id.
  root.push_back({"flavor", pack.flavor->family});
  if (f >= 8) {
    JsonArray layouts;
    for (const PackLayout& layout : pack.layouts) {
      layouts.push_back(JsonObject{
          {"resolution", resolution_text(layout.resolution)}, {"source", layout.source}, {"import", layout.import}});
    }
    root.push_back({"layouts", std::move(layouts)});
  } else {
    // Below format 8 only the first layout is written, and the resolution is the fixed text
    // "1440p" whatever that layout holds.
    const PackLayout* first = pack.layouts.empty() ? nullptr : &pack.layouts.front();
    root.push_back({"resolution", "1440p"});
    root.push_back({"editMode", JsonObject{{"source", first ? first->source : std::string()},
                                           {"import", first ? first->import : std::string()}}});
  }
  root.push_back({"createdAt", pack.created_at});
  root.push_back(
      {"capturedFrom",
       JsonObject{{"character", pack.character}, {"realm", pack.realm}, {"at", pack_time_text(pack.captured_at)}}});
  // An empty list leaves the member out, so no empty object is written. No format is tested here;
  // cooldown_object makes the differences between formats.
  if (!pack.cooldowns.empty()) {
    JsonObject cooldowns;
    for (const CooldownLayout& layout : pack.cooldowns) {
      // The layout id becomes the member's key, so a repeat would put the same key twice into one
      // object. The first layout with an id wins.
      bool repeated = std::any_of(cooldowns.begin(), cooldowns.end(),
                                  [&layout](const JsonMember& m) { return m.key == layout.id; });
      if (!repeated) cooldowns.push_back({layout.id, cooldown_object(pack, layout)});
    }
    root.push_back({"cooldowns", std::move(cooldowns)});
  }
  if (f >= 10 && pack.modules_off) {
    // A list that is present but empty is written as an empty array, which differs from an absent
    // list and so gives another content id.
    JsonArray names(pack.modules_off->begin(), pack.modules_off->end());
    root.push_back({"modulesOff", JsonObject{{"DornwickUI", std::move(names)}}});
  }
  if (with_id) root.push_back({"id", pack.id});
  return root;
}

// pack.id goes in as stored; nothing here recomputes it. After a change to the pack, the result of
// pack_content_id has to be stored first.
std::string pack_canonical_text(const Pack& pack) {
  return json_write(pack_to_json(pack, true));
}

std::string pack_content_id(const Pack& pack) {
  return hex_prefix(json_write(pack_to_json(pack, false)), 16);
}

// Up to format 5 the result depends on flavor and folder alone, so two profiles for the same
// folder get the same id.
std::string profile_id(const Pack& pack, const PackProfile& profile) {
  if (pack.format > 5) return profile.id;
  return derive_profile_id(*pack.flavor, profile.addon, std::nullopt);
}

std::string derive_profile_id(const GameFlavor& flavor, std::string_view folder, std::optional<Resolution> resolution) {
  std::string text = "profile:";
  text += flavor.family;
  text += ':';
  text += folder;
  // No resolution and 1440p give the same text and therefore the same id. For folder "Foo" at
  // 1080p the text ends in ":Foo:1080p".
  if (resolution && *resolution != Resolution::k1440p) {
    text += ':';
    text += resolution_text(*resolution);
  }
  return "p-" + hex_prefix(text, 8);
}

std::string default_cooldown_name(const GameFlavor& /*flavor*/, std::string_view class_token,
                                  std::optional<std::uint64_t> specialization) {
  std::string name = class_label(class_token);
  if (specialization) name += " (" + specialization_label(*specialization) + ")";
  return name;
}

std::string cooldown_layout_id(const GameFlavor& flavor, std::string_view class_token,
                               std::optional<std::uint64_t> specialization, std::string_view name) {
  // The name decides the form of the id, so renaming a layout away from its default changes the
  // id. Token "MAGE" with specialization 62 and the default name gives "MAGE_62".
  if (name == default_cooldown_name(flavor, class_token, specialization)) {
    std::string id(class_token);
    if (specialization) {
      id += '_';
      id += std::to_string(*specialization);
    }
    return id;
  }
  std::string text = "cooldown:";
  text += flavor.family;
  text += ':';
  text += class_token;
  text += ':';
  // The colon after this slot is added even when the slot is empty. Without a specialization the
  // name "62:x" gives "MAGE::62:x", which stays distinct from "MAGE:62:x" for specialization 62
  // and name "x".
  if (specialization) text += std::to_string(*specialization);
  text += ':';
  text += name;
  return "c_" + hex_prefix(text, 8);
}

}  // namespace brenmar
