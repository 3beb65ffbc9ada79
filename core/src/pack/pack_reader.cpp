/*
 * Turns pack text into a Pack, or refuses it without a partial result. The format number is read
 * first and the flavor next, since the helpers use both to decide which members are allowed and
 * what they mean. Add-ons come before profiles and switched-off modules, which are checked against
 * them. The helpers fill one shared Pack and return false at the first breach. At the end the
 * content id is recomputed and the pack is written out again and compared with the document, which
 * catches what the single steps ignored.
 */
#include "pack/pack_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hash/sha256.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack/pack_orders.h"
#include "pack/pack_writer.h"
#include "pack/text_rules.h"
#include "sort/compare.h"
#include "time/time_text.h"

namespace brenmar {
namespace {

// Up to this magnitude a double holds each whole number exactly; beyond it neighbours merge, as
// 2^53 + 1 reads as 2^53, and the value could no longer be trusted to be the one written.
constexpr double kMaxWhole = 9007199254740991.0;  // 2^53 - 1

using ReadRefusal = std::unexpected<PackReadError>;
const ReadRefusal kInvalid{PackReadError::Invalid};

// A JSON number with no fractional part and magnitude at most 2^53 - 1.
std::optional<std::int64_t> whole_number(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  const double* n = value->as_number();
  // NaN is refused here too, because it differs from itself. The magnitude test must come before
  // the cast, which is undefined for a double outside the integer's range.
  if (n == nullptr || std::trunc(*n) != *n || std::fabs(*n) > kMaxWhole) return std::nullopt;
  return static_cast<std::int64_t>(*n);
}

std::optional<std::uint64_t> positive_whole_number(const JsonValue* value) {
  auto n = whole_number(value);
  if (!n || *n <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

const std::string* text_of(const JsonValue* value) {
  return value == nullptr ? nullptr : value->as_string();
}

const std::string* non_empty_text(const JsonValue* value) {
  const std::string* text = text_of(value);
  return text != nullptr && !text->empty() ? text : nullptr;
}

// An empty object counts the same as a missing or wrongly typed value.
bool has_members(const JsonValue* value) {
  const JsonObject* object = value == nullptr ? nullptr : value->as_object();
  return object != nullptr && !object->empty();
}

// Seconds (milliseconds divided by 1000, truncated) of a time text.
std::optional<std::int64_t> time_seconds(const JsonValue* value) {
  const std::string* text = text_of(value);
  if (text == nullptr) return std::nullopt;
  auto millis = parse_rfc3339_utc(*text);
  if (!millis) return std::nullopt;
  // The division drops the fraction towards zero, so 1999 milliseconds become 1 second.
  return *millis / 1000;
}

// The text at a path of member names, each step an object.
const std::string* read_document_member_text(const JsonValue& root, std::initializer_list<std::string_view> path) {
  // The returned pointer leads into `root`, so the caller must keep the document alive while using
  // it.
  const JsonValue* at = &root;
  for (std::string_view name : path) {
    at = json_member(*at, name);
    if (at == nullptr) return nullptr;
  }
  return at->as_string();
}

// The "source" and "import" texts of the object member `name`, empty allowed.
std::optional<std::pair<std::string, std::string>> read_source_import(const JsonValue& root, std::string_view name) {
  const JsonValue* object = json_member(root, name);
  if (object == nullptr) return std::nullopt;
  const std::string* source = text_of(json_member(*object, "source"));
  const std::string* import = text_of(json_member(*object, "import"));
  if (source == nullptr || import == nullptr) return std::nullopt;
  return std::pair{*source, *import};
}

// A member that must be a non-empty text.
const std::string* read_required_text(const JsonValue& object, std::string_view name) {
  return non_empty_text(json_member(object, name));
}

// Which list the reference stands in: a group may name a project alone, while an entry of the
// older formats must also say which file.
enum class RefOwner { Group, Entry };

// The project of a "curseforge" reference.
std::optional<std::uint64_t> read_curseforge_ref(const JsonValue& value, RefOwner owner) {
  if (!has_members(&value)) return std::nullopt;
  auto project = positive_whole_number(json_member(value, "project"));
  if (!project) return std::nullopt;
  // Three shapes pass: project with file, size and a well-formed sha256; project with file alone;
  // and, for a group, project alone. So {project: 7} is good for a group but not for an entry, and
  // {project: 7, file: 9, size: 100} without a hash is refused for both.
  const bool file = positive_whole_number(json_member(value, "file")).has_value();
  const bool size = positive_whole_number(json_member(value, "size")).has_value();
  if (const std::string* sha = text_of(json_member(value, "sha256"))) {
    if (file && size && parse_sha256_hex(*sha)) return project;
    return std::nullopt;
  }
  if (!size && (file || owner == RefOwner::Group)) return project;
  return std::nullopt;
}

// Builds groups from a flat list of folders in two passes: the first gathers folders and their
// projects, the second groups the folders that share a project. Folders A (project 7), B (none)
// and C (project 7) give the group A with {A, C} and the group B with {B}.
bool read_legacy_entries(const JsonArray& addons, Pack& pack) {
  struct Recorded {
    std::string folder;
    std::uint64_t project;
  };
  std::vector<Recorded> recorded;
  for (const JsonValue& element : addons) {
    const std::string* folder = text_of(json_member(element, "folder"));
    // An entry without a folder text is passed over, not refused; its other members are not looked
    // at.
    if (folder == nullptr) continue;
    pack.addon_folders.push_back(*folder);
    const std::string* version = text_of(json_member(element, "version"));
    // Only the first version found is kept, together with the folder it belongs to.
    if (version != nullptr && !pack.legacy_version) pack.legacy_version = LegacyVersion{*folder, *version};
    if (const JsonValue* ref = json_member(element, "curseforge")) {
      // Format 2 has no references, so one that is present makes the document invalid whatever it
      // holds.
      if (pack.format == 2) return false;
      auto project = read_curseforge_ref(*ref, RefOwner::Entry);
      if (!project) return false;
      recorded.push_back({*folder, *project});
    }
  }
  for (const std::string& folder : pack.addon_folders) {
    auto rec = std::find_if(recorded.begin(), recorded.end(), [&](const Recorded& r) { return r.folder == folder; });
    if (rec != recorded.end()) {
      // A group without a project never matches, since an empty optional is unequal to any number;
      // folders without a project therefore stay apart.
      auto same = std::find_if(pack.groups.begin(), pack.groups.end(),
                               [&](const PackAddonGroup& g) { return g.curseforge_project == rec->project; });
      if (same != pack.groups.end()) {
        same->folders.push_back(folder);
        continue;
      }
    }
    PackAddonGroup group;
    // The folder that opens a group also gives it its id; folders joining later leave the id
    // alone.
    group.id = folder;
    group.folders = {folder};
    if (rec != recorded.end()) group.curseforge_project = rec->project;
    pack.groups.push_back(std::move(group));
  }
  return true;
}

bool read_pack_addon_groups(const JsonArray& addons, Pack& pack) {
  for (std::size_t i = 1; i < addons.size(); ++i) {
    const JsonValue& element = addons[i];
    if (!has_members(&element)) return false;
    PackAddonGroup group;
    const std::string* id = text_of(json_member(element, "id"));
    if (id == nullptr || !is_valid_folder_key(*id)) return false;
    group.id = *id;
    const JsonValue* folders = json_member(element, "folders");
    const JsonArray* list = folders == nullptr ? nullptr : folders->as_array();
    // Refusing an empty list lets read_pack_profiles take the front folder of a group without a
    // check.
    if (list == nullptr || list->empty()) return false;
    for (const JsonValue& f : *list) {
      const std::string* folder = f.as_string();
      if (folder == nullptr || !is_valid_folder_key(*folder)) return false;
      group.folders.push_back(*folder);
    }
    if (const JsonValue* ref = json_member(element, "curseforge")) {
      auto project = read_curseforge_ref(*ref, RefOwner::Group);
      if (!project) return false;
      group.curseforge_project = project;
    }
    // A group may not share its id, a folder or its project with a group read before it. Profiles
    // find their group by id, and a folder in two groups would have no single owner. Groups
    // without a project do not clash with each other.
    for (const PackAddonGroup& earlier : pack.groups) {
      if (earlier.id == group.id) return false;
      for (const std::string& folder : group.folders) {
        if (std::find(earlier.folders.begin(), earlier.folders.end(), folder) != earlier.folders.end()) return false;
      }
      if (earlier.curseforge_project && group.curseforge_project &&
          *earlier.curseforge_project == *group.curseforge_project) {
        return false;
      }
    }
    for (std::size_t a = 0; a < group.folders.size(); ++a) {
      for (std::size_t b = a + 1; b < group.folders.size(); ++b) {
        if (group.folders[a] == group.folders[b]) return false;
      }
    }
    if (const JsonValue* interface = json_member(element, "interface")) {
      // The flag may only be written as true. A false is refused rather than read as the default,
      // so that "no interface" has one spelling: leaving the member out.
      const bool* flag = interface->as_bool();
      if (flag == nullptr || !*flag || pack.format < 6) return false;
      group.interface = true;
    }
    if (const JsonValue* title = json_member(element, "title")) {
      const std::string* text = title->as_string();
      if (text == nullptr || pack.format < 7 || !is_valid_title(*text)) return false;
      group.title = *text;
    }
    pack.groups.push_back(std::move(group));
  }
  for (const PackAddonGroup& group : pack.groups) {
    pack.addon_folders.insert(pack.addon_folders.end(), group.folders.begin(), group.folders.end());
  }
  // The flat folder list is put in byte order here, while the groups keep document order. In the
  // older formats read_legacy_entries leaves this list in document order.
  std::sort(pack.addon_folders.begin(), pack.addon_folders.end());
  return true;
}

bool is_profile_id_form(std::string_view id) {
  // "p-" and eight lower-case hex digits: "p-0a1b2c3d" passes, "p-0A1B2C3D" does not. The size
  // test comes first, so skipping two characters below stays in range.
  if (id.size() != 10 || !id.starts_with("p-")) return false;
  return std::all_of(id.begin() + 2, id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool read_pack_profiles(const JsonValue& root, Pack& pack) {
  const JsonValue* value = json_member(root, "profiles");
  const JsonArray* list = value == nullptr ? nullptr : value->as_array();
  if (list == nullptr) return false;
  const std::int64_t f = pack.format;
  for (const JsonValue& element : *list) {
    if (!has_members(&element)) return false;
    PackProfile profile;
    const std::string* id = read_required_text(element, "id");
    if (id == nullptr) return false;
    profile.id = *id;
    const std::string* addon = text_of(json_member(element, "addon"));
    if (addon == nullptr) return false;
    // In the document "addon" holds a group id, so the groups must have been read before the
    // profiles.
    auto group =
        std::find_if(pack.groups.begin(), pack.groups.end(), [&](const PackAddonGroup& g) { return g.id == *addon; });
    if (group == pack.groups.end()) return false;
    // Format 5 uses a folder key as the profile id; later formats use the "p-" form.
    if (f == 5 ? !is_valid_folder_key(profile.id) : !is_profile_id_form(profile.id)) return false;
    for (const PackProfile& earlier : pack.profiles) {
      if (earlier.id == profile.id) return false;
    }
    if (const JsonValue* pasted = json_member(element, "pastedAt")) {
      auto seconds = time_seconds(pasted);
      if (f < 6 || !seconds) return false;
      profile.pasted_at = seconds;
    }
    if (const JsonValue* resolution = json_member(element, "resolution")) {
      const std::string* text = resolution->as_string();
      auto known = text == nullptr ? std::nullopt : resolution_name(*text);
      if (f < 8 || !known) return false;
      profile.resolution = known;
    }
    if (const JsonValue* made_with = json_member(element, "madeWith")) {
      const std::string* text = made_with->as_string();
      if (f < 11 || text == nullptr || !is_valid_short_key(*text)) return false;
      profile.made_with = *text;
    }
    // From group id to folder: the group's first folder stands unless a captured profile's id
    // shows which folder it came from. With folders {A, B} and an id derived from B, the add-on
    // becomes B. The id also depends on the resolution, so that member has to be read before this
    // step. A pasted profile skips the search and stays on the first folder.
    profile.addon = group->folders.front();
    if (!profile.pasted_at) {
      for (const std::string& folder : group->folders) {
        bool matches =
            f >= 6 ? derive_profile_id(*pack.flavor, folder, profile.resolution) == profile.id : folder == profile.id;
        if (matches) {
          profile.addon = folder;
          break;
        }
      }
    }
    const std::string* source = read_required_text(element, "source");
    const std::string* import = read_required_text(element, "import");
    if (source == nullptr || import == nullptr) return false;
    profile.source = *source;
    profile.import = *import;
    pack.profiles.push_back(std::move(profile));
  }
  return true;
}

// Rebuilds the lists a capture would hold from the profiles that were not pasted. It needs the
// add-on folders already settled by read_pack_profiles. The captured profiles are sorted
// afterwards, while the version records stay in profile order.
void derive_captured_lists(Pack& pack) {
  for (const PackProfile& profile : pack.profiles) {
    if (profile.pasted_at) continue;
    pack.captured_profiles.push_back({profile.addon, profile.resolution, profile.source, profile.import});
    if (profile.made_with) pack.addon_versions.push_back({profile.addon, profile.resolution, *profile.made_with});
  }
  stable_sort_by(pack.captured_profiles, [&](const CapturedProfile& a, const CapturedProfile& b) {
    return compare_profile_order({a.addon, a.resolution}, {b.addon, b.resolution});
  });
}

bool read_layouts(const JsonValue& root, Pack& pack) {
  const JsonValue* value = json_member(root, "layouts");
  const JsonArray* list = value == nullptr ? nullptr : value->as_array();
  if (list == nullptr || list->empty()) return false;
  std::optional<Resolution> previous;
  for (const JsonValue& element : *list) {
    const std::string* name = read_required_text(element, "resolution");
    auto resolution = name == nullptr ? std::nullopt : resolution_name(*name);
    if (!resolution) return false;
    // Each layout is checked against the one before it, and an equal rank already fails, so the
    // same resolution cannot follow itself. The first layout has nothing to be compared with.
    if (!pack.layouts.empty() && resolution_rank_at_least(resolution, previous)) return false;
    const std::string* source = read_required_text(element, "source");
    const std::string* import = read_required_text(element, "import");
    if (source == nullptr || import == nullptr) return false;
    pack.layouts.push_back({*resolution, *source, *import});
    previous = resolution;
  }
  return true;
}

// Reads an object whose member keys are layout ids. A missing member means a pack without cooldown
// layouts; one of another type is an error.
bool read_cooldown_layouts(const JsonValue& root, Pack& pack) {
  const JsonValue* value = json_member(root, "cooldowns");
  if (value == nullptr) return true;
  const JsonObject* members = value->as_object();
  if (members == nullptr) return false;
  const GameFlavor& flavor = *pack.flavor;
  const std::int64_t f = pack.format;
  for (const JsonMember& member : *members) {
    const JsonValue& v = member.value;
    CooldownLayout layout;
    // From format 5 the class is a member of the value and the key is a full layout id; before
    // that the key itself is the class.
    if (f >= 5) {
      if (!v.is_object()) return false;
      const std::string* cls = text_of(json_member(v, "class"));
      if (cls == nullptr || !class_position_of(flavor, *cls)) return false;
      layout.class_token = *cls;
      if (const JsonValue* specialization = json_member(v, "spec")) {
        auto number = positive_whole_number(specialization);
        if (!flavor.has_specializations || !number) return false;
        layout.specialization = number;
      }
      if (const JsonValue* name = json_member(v, "name")) {
        const std::string* text = name->as_string();
        if (f < 9 || text == nullptr ||
            !is_valid_cooldown_name(layout.class_token, layout.specialization.has_value(), *text)) {
          return false;
        }
        layout.name = *text;
      } else {
        // Names are required from format 9 and forbidden before it. Formats 5 to 8 get the default
        // name for the class and specialization, which the id below is then computed from.
        if (f >= 9) return false;
        layout.name = default_cooldown_name(flavor, layout.class_token, layout.specialization);
      }
    } else {
      if (!class_position_of(flavor, member.key)) return false;
      layout.class_token = member.key;
      layout.name = class_label(member.key);
    }
    // The id is computed from the parts and must equal the key, so a key cannot disagree with the
    // layout under it. This has to wait until class, specialization and name are all filled in.
    layout.id = cooldown_layout_id(flavor, layout.class_token, layout.specialization, layout.name);
    if (layout.id != member.key) return false;
    for (const CooldownLayout& earlier : pack.cooldowns) {
      if (earlier.id == layout.id) return false;
    }
    // In formats below 5 this is the first look at the value's type; newer ones were already
    // tested above.
    if (!v.is_object()) return false;
    auto revision = positive_whole_number(json_member(v, "revision"));
    if (!revision) return false;
    layout.revision = *revision;
    const JsonValue* import = json_member(v, "import");
    std::optional<std::uint8_t> tree;
    if (const JsonValue* t = json_member(v, "tree")) {
      auto number = whole_number(t);
      // A tree needs format 9, a flavor without specializations and an import beside it, and must
      // be 1, 2 or 3. The range test also keeps the cast to eight bits from losing anything.
      if (f < 9 || flavor.has_specializations || import == nullptr || !number || *number < 1 || *number > 3)
        return false;
      tree = static_cast<std::uint8_t>(*number);
    }
    // The import is optional: without it the layout is listed with its revision but has no entry
    // in cooldown_contents. With it, a valid paste time is required as well.
    if (import != nullptr) {
      const std::string* text = non_empty_text(import);
      auto at = time_seconds(json_member(v, "pastedAt"));
      if (text == nullptr || !at) return false;
      pack.cooldown_contents.push_back(
          {layout.specialization, layout.name, layout.id, layout.class_token, *text, *at, tree});
    }
    pack.cooldowns.push_back(std::move(layout));
  }
  // The object's member order follows the ids, so both lists are put in cooldown order. Using the
  // same keys for both keeps them in matching relative order, though the contents may be the
  // shorter list.
  stable_sort_by(pack.cooldowns, [&flavor](const CooldownLayout& a, const CooldownLayout& b) {
    return compare_cooldown_order(flavor, {a.class_token, a.specialization, a.name},
                                  {b.class_token, b.specialization, b.name});
  });
  stable_sort_by(pack.cooldown_contents, [&flavor](const CapturedCooldown& a, const CapturedCooldown& b) {
    return compare_cooldown_order(flavor, {a.class_token, a.specialization, a.name},
                                  {b.class_token, b.specialization, b.name});
  });
  return true;
}

bool read_modules_off_names(const JsonValue& root, Pack& pack) {
  const JsonValue* value = json_member(root, "modulesOff");
  if (value == nullptr) return true;
  if (pack.format < 10) return false;
  const JsonObject* object = value->as_object();
  // Exactly one member is allowed, and it must be the add-on whose modules can be listed.
  if (object == nullptr || object->size() != 1 || object->front().key != "DornwickUI") return false;
  const JsonArray* list = object->front().value.as_array();
  if (list == nullptr) return false;
  std::vector<std::string> names;
  for (const JsonValue& element : *list) {
    const std::string* name = element.as_string();
    if (name == nullptr || !is_valid_addon_folder_name(*name)) return false;
    names.push_back(*name);
  }
  std::sort(names.begin(), names.end());
  // Sorting first puts equal names side by side, so adjacent_find sees every repeat. A list of 64
  // names still passes; 65 do not.
  if (std::adjacent_find(names.begin(), names.end()) != names.end() || names.size() > 64) return false;
  // Modules can only be switched off for an add-on the pack contains, which is why this runs after
  // the add-ons are read.
  if (std::find(pack.addon_folders.begin(), pack.addon_folders.end(), "DornwickUI") == pack.addon_folders.end()) {
    return false;
  }
  pack.modules_off = std::move(names);
  return true;
}

// A copy whose CurseForge references in the "addons" elements lose "file", "size"
// and "sha256".
JsonValue normalised_document_copy(const JsonValue& root) {
  // The Pack keeps only the project of a reference, so its canonical text cannot contain the file
  // details. Dropping them from a copy lets a document that has them still match; the caller's
  // document, which the content id is computed from, stays untouched.
  JsonValue copy = root;
  JsonValue* addons = nullptr;
  for (JsonMember& m : *copy.as_object()) {
    if (m.key == "addons") addons = &m.value;
  }
  if (addons == nullptr || !addons->is_array()) return copy;
  for (JsonValue& element : *addons->as_array()) {
    JsonObject* object = element.as_object();
    if (object == nullptr) continue;
    for (JsonMember& m : *object) {
      JsonObject* ref = m.key == "curseforge" ? m.value.as_object() : nullptr;
      if (ref == nullptr) continue;
      std::erase_if(*ref, [](const JsonMember& r) { return r.key == "file" || r.key == "size" || r.key == "sha256"; });
    }
  }
  return copy;
}

}  // namespace

std::expected<Pack, PackReadError> read_pack_document(std::string_view text) {
  auto parsed = json_parse(text, kPackDocumentBytes, kPackDocumentDepth);
  if (!parsed) return kInvalid;
  const JsonValue& root = *parsed;
  if (!has_members(&root)) return kInvalid;

  auto format = whole_number(json_member(root, "pack"));
  if (!format) return kInvalid;
  // Decided before the flavor or any other member is looked at, so a newer document is reported as
  // such even when its remaining members would make no sense here.
  if (*format >= 12) return std::unexpected(PackReadError::NewerFormat);
  if (*format < kOldestPackFormat) return kInvalid;
  Pack pack;
  pack.format = *format;
  const std::int64_t f = *format;

  const std::string* flavor_key = text_of(json_member(root, "flavor"));
  const GameFlavor* flavor = flavor_key == nullptr ? nullptr : pack_flavor_from_key(*flavor_key);
  if (flavor == nullptr) return kInvalid;
  // Formats up to 4 exist only for the forever flavors.
  if (f <= 4 && !is_forever_flavor(*flavor)) return kInvalid;
  pack.flavor = flavor;

  const std::string* at = read_document_member_text(root, {"capturedFrom", "at"});
  auto captured = at == nullptr ? std::nullopt : parse_rfc3339_utc(*at);
  if (!captured) return kInvalid;
  pack.captured_at = *captured / 1000;

  const JsonValue* addons = json_member(root, "addons");
  if (addons == nullptr || !addons->is_array()) return kInvalid;
  if (!(f <= 3 ? read_legacy_entries(*addons->as_array(), pack) : read_pack_addon_groups(*addons->as_array(), pack))) {
    return kInvalid;
  }

  // Up to format 4 there is a single profile, named by its add-on, which also serves as its id.
  // Its texts may be empty, unlike those in the profile list of later formats.
  if (f <= 4) {
    const std::string* addon = read_document_member_text(root, {"profile", "addon"});
    auto texts = read_source_import(root, "profile");
    if (addon == nullptr || !texts) return kInvalid;
    PackProfile profile;
    profile.id = *addon;
    profile.addon = *addon;
    profile.source = std::move(texts->first);
    profile.import = std::move(texts->second);
    pack.profiles.push_back(std::move(profile));
  } else if (!read_pack_profiles(root, pack)) {
    return kInvalid;
  }
  // Runs for the older formats too: their one profile has no paste time and so counts as captured.
  derive_captured_lists(pack);

  if (f <= 7) {
    auto texts = read_source_import(root, "editMode");
    if (!texts) return kInvalid;
    // A single layout without a stated resolution is taken as the 1440p one.
    pack.layouts.push_back({Resolution::k1440p, std::move(texts->first), std::move(texts->second)});
  } else if (!read_layouts(root, pack)) {
    return kInvalid;
  }

  if (!read_cooldown_layouts(root, pack)) return kInvalid;
  if (!read_modules_off_names(root, pack)) return kInvalid;

  const std::string* id = read_document_member_text(root, {"id"});
  const std::string* created_at = read_document_member_text(root, {"createdAt"});
  const std::string* character = read_document_member_text(root, {"capturedFrom", "character"});
  const std::string* realm = read_document_member_text(root, {"capturedFrom", "realm"});
  if (id == nullptr || created_at == nullptr || character == nullptr || realm == nullptr) return kInvalid;
  pack.id = *id;
  pack.created_at = *created_at;
  pack.character = *character;
  pack.realm = *realm;

  // The id is hashed over the document without its "id" member, since a text cannot contain its
  // own hash. The first 16 hex digits, which are 8 bytes of the SHA-256, are compared.
  JsonValue without_id = root;
  std::erase_if(*without_id.as_object(), [](const JsonMember& m) { return m.key == "id"; });
  const std::string content_id = sha256_hex(json_write(without_id)).substr(0, 16);
  // The input must already be in canonical form byte for byte: the same content with an extra
  // space is refused.
  if (json_write(root) != text) return kInvalid;
  if (id->size() != 16 || *id != content_id) return kInvalid;
  // Catches what the steps above passed over. An unknown member, for example, is ignored while
  // reading, but the Pack does not hold it, so the rewritten text lacks it and differs from the
  // document.
  if (pack_canonical_text(pack) != json_write(normalised_document_copy(root))) return kInvalid;
  return pack;
}

}  // namespace brenmar
