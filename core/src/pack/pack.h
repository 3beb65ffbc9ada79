// The pack: the maker's whole add-on setup for one flavor family.
//
// A pack holds which add-ons belong to it (groups, with their CurseForge projects), the
// add-on profiles to import, the edit-mode layouts per screen resolution, the
// cooldown-manager layouts per class and specialization, and the DornwickUI modules it
// switches off. It is a plain value: read whole from a pack document
// (pack/pack_reader.h), changed by the editors, written whole (pack/pack_writer.h).
//
// Invariants of every pack the reader accepts: group ids are unique; a folder stands in
// at most one group and at most once in it; a CurseForge project belongs to at most one
// group; profile ids are unique; from format 5 every profile's `addon` is a folder of
// the group its entry named; there are 1 to 3 layouts with strictly rising resolution
// rank; cooldown layout ids are unique; `modules_off` holds at most 64 names, sorted by
// bytes, without repeats, and is present only when `addon_folders` holds "DornwickUI".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/flavor.h"

namespace brenmar {

// The three screen resolutions a layout or profile can be made for. Rank 1, 2, 3 in
// this order; an absent resolution ranks 0. 1440p is the default.
enum class Resolution { k1440p, k1080p, kUltrawide };

// The stored spelling: "1440p", "1080p" or "ultrawide".
std::string_view resolution_text(Resolution resolution);
int resolution_rank(std::optional<Resolution> resolution);

// One add-on of the pack, which may span several folders.
struct PackAddonGroup {
  std::optional<std::uint64_t> curseforge_project;
  std::string id;                    // the add-on key
  std::vector<std::string> folders;  // never empty in an accepted pack
  std::optional<std::string> title;
  bool interface = false;  // belongs to the interface proper
  friend bool operator==(const PackAddonGroup&, const PackAddonGroup&) = default;
};

// One profile to import into an add-on.
struct PackProfile {
  std::optional<std::int64_t> pasted_at;  // seconds; present only for a profile the creator pasted
  std::string id;
  std::string addon;  // the folder the profile is for
  std::string source;
  std::string import;                    // the add-on's import string
  std::optional<std::string> made_with;  // add-on version the profile was made with
  std::optional<Resolution> resolution;
  friend bool operator==(const PackProfile&, const PackProfile&) = default;
};

// One edit-mode layout; a captured layout is the same record, its name in `source`.
struct PackLayout {
  Resolution resolution = Resolution::k1440p;
  std::string source;
  std::string import;
  friend bool operator==(const PackLayout&, const PackLayout&) = default;
};
using CapturedLayout = PackLayout;

// One cooldown-manager layout. `class_token` is the layout's class, a token of the
// flavor's class table.
struct CooldownLayout {
  std::optional<std::uint64_t> specialization;
  std::string name;
  std::string id;
  std::string class_token;
  std::uint64_t revision = 1;
  friend bool operator==(const CooldownLayout&, const CooldownLayout&) = default;
};

// A captured cooldown layout, which serves as the pasted content of a pack's layout
// of the same id.
struct CapturedCooldown {
  std::optional<std::uint64_t> specialization;
  std::string name;
  std::string id;
  std::string class_token;
  std::string import;
  std::int64_t at = 0;               // pasted, in seconds
  std::optional<std::uint8_t> tree;  // 1 to 3
  friend bool operator==(const CapturedCooldown&, const CapturedCooldown&) = default;
};

// A profile captured from the game; no resolution means it serves every resolution.
struct CapturedProfile {
  std::string addon;
  std::optional<Resolution> resolution;
  std::string name;
  std::string import;
  friend bool operator==(const CapturedProfile&, const CapturedProfile&) = default;
};

struct CapturedAddonVersion {
  std::string addon;
  std::optional<Resolution> resolution;
  std::string version;
  friend bool operator==(const CapturedAddonVersion&, const CapturedAddonVersion&) = default;
};

// The (folder, version) pair of the oldest formats.
struct LegacyVersion {
  std::string folder;
  std::string version;
  friend bool operator==(const LegacyVersion&, const LegacyVersion&) = default;
};

struct Pack {
  std::string id;          // 16 lower-case hex digits: the document's content id
  std::string created_at;  // kept exactly as read
  // From `character` to `captured_at`: the record laid out like a creator capture.
  std::string character;
  std::string realm;
  std::vector<std::string> addon_folders;
  std::vector<CapturedProfile> captured_profiles;    // derived from `profiles` on reading
  std::vector<CapturedAddonVersion> addon_versions;  // derived from `profiles` on reading
  std::vector<PackLayout> layouts;
  std::vector<CapturedCooldown> cooldown_contents;  // joined to `cooldowns` by id
  std::optional<LegacyVersion> legacy_version;      // formats 2 and 3 only
  std::optional<std::vector<std::string>> modules_off;
  const GameFlavor* flavor = &forever_flavor();  // the retail or the forever record
  std::int64_t captured_at = 0;                  // seconds
  std::vector<CooldownLayout> cooldowns;
  std::vector<PackAddonGroup> groups;
  std::vector<PackProfile> profiles;
  std::int64_t format = 11;
  friend bool operator==(const Pack&, const Pack&) = default;
};

// The newest format this program reads and the one every editor writes.
inline constexpr std::int64_t kNewestPackFormat = 11;
inline constexpr std::int64_t kOldestPackFormat = 2;

// True when `flavor` is the forever flavor's record.
bool is_forever_flavor(const GameFlavor& flavor);

// The first group whose folders hold the profile's `addon` (bytes); none when absent.
const PackAddonGroup* find_group_of_addon(const Pack& pack, const PackProfile& profile);

// The first group whose folders hold `folder`; none when absent.
const PackAddonGroup* find_addon_in_pack(const Pack& pack, std::string_view folder);

// The first content of `cooldown_contents` whose id is `id`; none when absent.
const CapturedCooldown* find_cooldown_content(const Pack& pack, std::string_view id);

}  // namespace brenmar
