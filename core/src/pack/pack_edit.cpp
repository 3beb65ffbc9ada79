/*
 * Builds packs from captures and applies edits to them, taking each pack by value so that the
 * caller's copy stays as it was. A new pack starts with one group per add-on in pack_from_capture;
 * find_link_conflicts works out which folders share a project, and pack_regroup_addons rebuilds
 * the groups from those assignments. The paste, flag and removal edits end in `finished`, which
 * stamps the pack and then proves that its text can be read again. Each function that changes a
 * pack computes the content id as its last step, after the other members are set.
 */
#include "pack/pack_edit.h"

#include <algorithm>
#include <utility>

#include "errors/error_code.h"
#include "pack/pack_orders.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"
#include "pack/text_rules.h"
#include "sort/compare.h"
#include "text/unicode_text.h"
#include "time/time_text.h"

namespace brenmar {
namespace {

// Counted in characters, not bytes, so an accepted import may take up more bytes than this.
constexpr std::size_t kMaxImportCharacters = 1000000;
constexpr int kProfileIdDraws = 8;

using Refusal = std::unexpected<CommandError>;

bool holds(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The characters of a UTF-8 text, counting up to `limit` + 1; none when the text is
// not UTF-8.
std::optional<std::size_t> character_count(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  // Counting ends one past the limit, which is enough to tell that a text is too long. The bytes
  // after that point are not decoded, so a text that is too long yields a count even if its tail
  // is not UTF-8.
  while (!text.empty() && count <= limit) {
    auto ch = decode_utf8_char(text);
    if (!ch) return std::nullopt;
    text.remove_prefix(ch->length);
    ++count;
  }
  return count;
}

bool is_paste_name(std::string_view name) {
  if (!is_valid_title(name)) return false;  // 1 to 200 characters, no control characters
  // A title may consist of spaces alone; a pasted name may not.
  return !trim_unicode_space(name).empty();
}

bool is_paste_import(std::string_view import) {
  auto count = character_count(import, kMaxImportCharacters);
  // Text that is not UTF-8 has no count and is refused, as is an empty import with its count of 0.
  return count && *count >= 1 && *count <= kMaxImportCharacters;
}

// Seconds of a time in milliseconds, rounded towards the past.
std::int64_t whole_seconds(std::int64_t millis) {
  // Integer division cuts towards zero, so negative times need the correction: -1500 gives -1 with
  // remainder -500 and becomes -2, while 1500 gives 1.
  return millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
}

const CooldownLayout* layout_with_id(const Pack& pack, std::string_view id) {
  for (const CooldownLayout& layout : pack.cooldowns) {
    if (layout.id == id) return &layout;
  }
  return nullptr;
}

// The interface flag of the first group, the given groups in order, that holds any of
// `folders`; false when none does.
bool first_interface_flag(std::span<const PackAddonGroup* const> groups, std::span<const std::string> folders) {
  for (const PackAddonGroup* group : groups) {
    for (const std::string& folder : folders) {
      // The first group that matches decides, even when its flag is false and a later match has it
      // set. Callers therefore put the groups whose flag should win first.
      if (holds(group->folders, folder)) return group->interface;
    }
  }
  return false;
}

// The check comes after the stamping because format, time and id are part of what is written. On
// failure the edited pack is dropped and only the error is returned.
PackEdit finished(Pack pack, std::int64_t now_ms) {
  Pack done = pack_finish_edit(std::move(pack), now_ms);
  auto check = check_pack_reads_back(done);
  if (!check) return Refusal(check.error());
  return done;
}

}  // namespace

std::expected<void, CommandError> check_pack_reads_back(const Pack& pack) {
  const std::string text = pack_canonical_text(pack);
  // The size is tested in bytes before the text is parsed, so that a pack that has grown too large
  // gets its own error code. A text within the limit that the reader rejects is reported as an
  // internal error.
  if (text.size() > kPackDocumentBytes) return Refusal(command_error(ErrorCode::ReleaseTooLarge));
  if (!read_pack_document(text)) return Refusal(CommandError::internal());
  return {};
}

const CapturedCooldown* first_cooldown_content(std::span<const CapturedCooldown> contents, std::string_view id) {
  for (const CapturedCooldown& c : contents) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::vector<CooldownIdentity> collect_cooldown_identities(std::span<const CapturedCooldown> captured,
                                                          std::span<const Pack> earlier, const GameFlavor& flavor) {
  std::vector<CooldownIdentity> identities;
  auto add = [&identities](const std::string& id, const std::string& class_token,
                           std::optional<std::uint64_t> specialization, const std::string& name) {
    // The first entry for an id wins. Captured layouts are added before those of earlier packs, so
    // the capture's name, class and specialization replace older ones for the same id.
    bool known =
        std::any_of(identities.begin(), identities.end(), [&](const CooldownIdentity& i) { return i.id == id; });
    if (!known) identities.push_back({id, class_token, specialization, name});
  };
  for (const CapturedCooldown& c : captured) add(c.id, c.class_token, c.specialization, c.name);
  for (const Pack& pack : earlier) {
    for (const CooldownLayout& layout : pack.cooldowns)
      add(layout.id, layout.class_token, layout.specialization, layout.name);
  }
  // The sort is stable, so entries that compare equal keep the order in which they were found.
  stable_sort_by(identities, [&flavor](const CooldownIdentity& a, const CooldownIdentity& b) {
    return compare_cooldown_order(flavor, {a.class_token, a.specialization, a.name},
                                  {b.class_token, b.specialization, b.name});
  });
  return identities;
}

// Gives a layout's revision by comparing its captured import with the content kept at the highest
// earlier revision. With earlier revisions 2 and 3, an import equal to the one kept at 3 stays at
// 3, and a different one becomes 4. An import that matches only the content at 2 also becomes 4,
// so going back to old content still counts as a new revision.
std::optional<std::uint64_t> cooldown_revision(const CooldownIdentity& identity, std::span<const Pack> earlier,
                                               std::span<const CapturedCooldown> captured) {
  bool old = false;
  std::uint64_t highest = 0;
  for (const Pack& pack : earlier) {
    for (const CooldownLayout& layout : pack.cooldowns) {
      if (layout.id != identity.id) continue;
      old = true;
      highest = std::max(highest, layout.revision);
    }
  }
  const CapturedCooldown* content = first_cooldown_content(captured, identity.id);
  // Without captured content there is nothing new to number, so a layout known from earlier packs
  // keeps its highest revision.
  if (content == nullptr) {
    if (old) return highest;
    return std::nullopt;
  }
  if (!old) return 1;
  for (const Pack& pack : earlier) {
    const CooldownLayout* layout = layout_with_id(pack, identity.id);
    const CapturedCooldown* kept = find_cooldown_content(pack, identity.id);
    // A pack may list a layout without holding its content. Such a pack cannot confirm a match,
    // but another one at the same revision still can.
    if (layout != nullptr && layout->revision == highest && kept != nullptr && kept->import == content->import) {
      return highest;
    }
  }
  return highest + 1;
}

Pack pack_from_capture(const CreatorCapture& capture, std::int64_t now_ms, std::span<const Pack> earlier) {
  Pack pack;
  pack.character = capture.character;
  pack.realm = capture.realm;
  pack.addon_folders = capture.addons;
  pack.captured_profiles = capture.profiles;
  pack.addon_versions = capture.addonVersions;
  pack.layouts = capture.layouts;
  pack.cooldown_contents = capture.cooldowns;
  pack.legacy_version.reset();
  pack.modules_off = capture.modules;
  pack.flavor = capture.flavor;
  pack.captured_at = capture.at;

  // Groups are collected in pack order, so the interface flag of an add-on comes from the first
  // earlier pack that has it in a group. An add-on found in none starts with the flag off.
  std::vector<const PackAddonGroup*> earlier_groups;
  for (const Pack& p : earlier) {
    for (const PackAddonGroup& g : p.groups) earlier_groups.push_back(&g);
  }
  for (const std::string& name : capture.addons) {
    // The folder name serves as group id, and no project is set yet. pack_regroup_addons later
    // joins folders that share a project.
    pack.groups.push_back(
        {std::nullopt, name, {name}, std::nullopt, first_interface_flag(earlier_groups, std::span(&name, 1))});
  }

  for (const CapturedProfile& captured : capture.profiles) {
    std::optional<std::string> made_with;
    for (const CapturedAddonVersion& version : capture.addonVersions) {
      // The resolutions are compared as optionals, so a profile for every resolution takes only a
      // version stored without a resolution. With no match, `made_with` stays empty.
      if (version.addon == captured.addon && version.resolution == captured.resolution) {
        made_with = version.version;
        break;
      }
    }
    // The id depends on flavor, add-on and resolution, not on the import text, so a changed import
    // does not by itself give the profile another id.
    pack.profiles.push_back({std::nullopt, derive_profile_id(*capture.flavor, captured.addon, captured.resolution),
                             captured.addon, captured.name, captured.import, std::move(made_with),
                             captured.resolution});
  }
  // Pasted profiles are not part of a capture and would be lost without this step. They are taken
  // from the first earlier pack alone, and only for add-ons that are still in the capture.
  if (!earlier.empty()) {
    for (const PackProfile& profile : earlier.front().profiles) {
      if (profile.pasted_at && holds(capture.addons, profile.addon)) pack.profiles.push_back(profile);
    }
  }

  // Layouts that only earlier packs list are kept too, so a layout does not leave the list because
  // this capture lacks it.
  for (const CooldownIdentity& identity : collect_cooldown_identities(capture.cooldowns, earlier, *capture.flavor)) {
    auto revision = cooldown_revision(identity, earlier, capture.cooldowns);
    if (!revision) continue;
    pack.cooldowns.push_back({identity.specialization, identity.name, identity.id, identity.class_token, *revision});
  }

  pack.created_at = format_rfc3339_utc(now_ms);
  pack.format = kNewestPackFormat;
  pack.id = pack_content_id(pack);
  return pack;
}

// Assigns folders to projects from three sources in falling priority: the installed add-ons,
// unless a link names another project, then the links, then the earlier packs. A captured folder
// that none of them places is returned as unidentified.
LinkConflicts find_link_conflicts(std::span<const std::string> capture_addons,
                                  std::span<const InstalledAddonProject> installed, std::span<const ProjectLink> links,
                                  std::span<const Pack> earlier) {
  LinkConflicts result;
  auto link_for = [&links](std::string_view folder) -> const ProjectLink* {
    for (const ProjectLink& link : links) {
      if (link.addon_key == folder) return &link;
    }
    return nullptr;
  };
  auto group_folder_by_project = [&result](const std::string& folder, std::uint64_t project) {
    // Folders of the same project gather in one assignment, whichever source named it, and
    // assignments stand in the order their projects were first seen.
    for (LinkAssignment& assignment : result.assignments) {
      if (assignment.project == project) {
        assignment.folders.push_back(folder);
        return;
      }
    }
    result.assignments.push_back({project, {folder}});
  };
  for (const InstalledAddonProject& addon : installed) {
    for (const std::string& folder : addon.folders) {
      const ProjectLink* link = link_for(folder);
      if (link != nullptr && link->project != addon.project) {
        // Suppose a folder is linked to project 10 but installed as 20. This is reported as a
        // conflict unless the link was already kept over 20. Either way the folder is not placed
        // under 20; if it is in the capture, the second loop places it under 10.
        if (link->kept_over != addon.project) result.conflicts.push_back({folder, link->project, addon.project});
        continue;
      }
      group_folder_by_project(folder, addon.project);
    }
  }
  for (const std::string& folder : capture_addons) {
    bool placed = std::any_of(result.assignments.begin(), result.assignments.end(),
                              [&](const LinkAssignment& a) { return holds(a.folders, folder); });
    if (placed) continue;
    if (const ProjectLink* link = link_for(folder)) {
      group_folder_by_project(folder, link->project);
      continue;
    }
    // An earlier pack that has the folder in a group without a project does not end the search;
    // the next pack is tried.
    for (const Pack& pack : earlier) {
      const PackAddonGroup* group = find_addon_in_pack(pack, folder);
      if (group != nullptr && group->curseforge_project) {
        group_folder_by_project(folder, *group->curseforge_project);
        placed = true;
        break;
      }
    }
    if (!placed) result.unidentified.push_back(folder);
  }
  return result;
}

// Rebuilds the group list from `addon_folders`, so a group stands where its first folder stands in
// that list. Assigned folders that the pack does not have are left out. The new groups carry no
// titles; pack_apply_project_titles sets them.
Pack pack_regroup_addons(Pack pack, std::span<const LinkAssignment> assignments, std::span<const Pack> earlier) {
  std::vector<const PackAddonGroup*> reference;
  // The pack's own groups come first, so their interface flags win over those of earlier packs.
  // The pointers refer to `pack.groups`, which must stay unchanged until the flags have been read.
  for (const PackAddonGroup& g : pack.groups) reference.push_back(&g);
  for (const Pack& p : earlier) {
    for (const PackAddonGroup& g : p.groups) reference.push_back(&g);
  }
  std::vector<PackAddonGroup> groups;
  auto built = [&groups](std::string_view folder) {
    return std::any_of(groups.begin(), groups.end(), [&](const PackAddonGroup& g) { return holds(g.folders, folder); });
  };
  for (const std::string& name : pack.addon_folders) {
    if (built(name)) continue;
    auto assignment = std::find_if(assignments.begin(), assignments.end(),
                                   [&](const LinkAssignment& a) { return holds(a.folders, name); });
    PackAddonGroup group;
    if (assignment == assignments.end()) {
      group.id = name;
      group.folders = {name};
    } else {
      group.curseforge_project = assignment->project;
      // A folder that an earlier group of this pass holds already stays there, so that
      // no folder stands in two groups.
      for (const std::string& folder : pack.addon_folders) {
        // `name` itself passes all three tests, since it is in the assignment and not yet built,
        // so the group has at least one folder when its first one is read below.
        if (holds(assignment->folders, folder) && !built(folder) && !holds(group.folders, folder)) {
          group.folders.push_back(folder);
        }
      }
      group.id = group.folders.front();
      bool found = false;
      // A project keeps the id it had in the first earlier pack that knows it, even if its folders
      // now come in another order.
      for (const Pack& p : earlier) {
        for (const PackAddonGroup& g : p.groups) {
          if (g.curseforge_project == assignment->project) {
            group.id = g.id;
            found = true;
            break;
          }
        }
        if (found) break;
      }
    }
    group.interface = first_interface_flag(reference, group.folders);
    groups.push_back(std::move(group));
  }
  // A project group whose id another group has takes its first folder. Folders stand in
  // one group only, so repeating this until nothing changes leaves every id unique.
  for (bool changed = true; changed;) {
    changed = false;
    // Clashes are gathered before any id changes, so a round judges all groups by the same ids.
    // Say X has id B and folder A, Y is a manual group B, and Z has id A and folder C. Round one
    // renames X to A, which now clashes with Z, and round two renames Z to C. A group that already
    // bears its first folder's name is skipped, so each is renamed at most once and the loop ends.
    std::vector<std::size_t> clashing;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (!groups[i].curseforge_project || groups[i].id == groups[i].folders.front()) continue;
      for (std::size_t j = 0; j < groups.size(); ++j) {
        if (j != i && groups[j].id == groups[i].id) {
          clashing.push_back(i);
          break;
        }
      }
    }
    for (std::size_t i : clashing) {
      groups[i].id = groups[i].folders.front();
      changed = true;
    }
  }
  // Fields that name groups of the old list point into `reference`, so the list is
  // replaced only now.
  pack.groups = std::move(groups);
  pack.format = kNewestPackFormat;
  pack.id = pack_content_id(pack);
  return pack;
}

Pack pack_apply_project_titles(Pack pack, const std::map<std::uint64_t, std::string>& titles) {
  for (PackAddonGroup& group : pack.groups) {
    if (!group.curseforge_project) continue;
    auto title = titles.find(*group.curseforge_project);
    // A project without a title in the map, or with one that breaks the title rule, leaves the
    // group's present title as it is.
    if (title != titles.end() && is_valid_title(title->second)) group.title = title->second;
  }
  pack.format = kNewestPackFormat;
  pack.id = pack_content_id(pack);
  return pack;
}

Pack pack_finish_edit(Pack pack, std::int64_t now_ms) {
  // Packs of format 5 or lower get profile ids derived from flavor and add-on without a
  // resolution. This must run before the format is overwritten below, since the old number is what
  // selects them.
  if (pack.format <= 5) {
    for (PackProfile& profile : pack.profiles)
      profile.id = derive_profile_id(*pack.flavor, profile.addon, std::nullopt);
  }
  pack.format = kNewestPackFormat;
  pack.created_at = format_rfc3339_utc(now_ms);
  pack.id = pack_content_id(pack);
  return pack;
}

// Adds a pasted profile, or overwrites the one that `replacing` names. Both ways need an existing
// group with a folder and a valid name and import, and the profile list is not touched until these
// checks have passed.
PackEdit pack_paste_profile(Pack pack, std::string_view group_id, std::optional<std::string_view> replacing,
                            std::string_view name, std::string_view import, std::optional<Resolution> resolution,
                            std::int64_t now_ms, const RandomSource& random) {
  auto group =
      std::find_if(pack.groups.begin(), pack.groups.end(), [&](const PackAddonGroup& g) { return g.id == group_id; });
  if (group == pack.groups.end() || group->folders.empty()) return Refusal(CommandError::invalid_request());
  if (!is_paste_name(name) || !is_paste_import(import)) return Refusal(CommandError::invalid_request());
  const std::int64_t pasted_at = whole_seconds(now_ms);
  if (!replacing) {
    std::optional<std::string> id;
    // A failed draw and an id already in use each cost one of the eight tries. When none gives a
    // free id, the paste is refused.
    for (int draw = 0; draw < kProfileIdDraws && !id; ++draw) {
      auto hex = random_hex_id(random);
      if (!hex) continue;
      std::string candidate = "p-" + *hex;
      bool taken = std::any_of(pack.profiles.begin(), pack.profiles.end(),
                               [&](const PackProfile& p) { return p.id == candidate; });
      if (!taken) id = std::move(candidate);
    }
    if (!id) return Refusal(CommandError::invalid_request());
    pack.profiles.push_back({pasted_at, std::move(*id), group->folders.front(), std::string(name), std::string(import),
                             std::nullopt, resolution});
  } else {
    // Only a profile with a paste time can be replaced; the id of a captured one is refused. The
    // match keeps its id and add-on.
    auto profile = std::find_if(pack.profiles.begin(), pack.profiles.end(),
                                [&](const PackProfile& p) { return p.id == *replacing && p.pasted_at.has_value(); });
    if (profile == pack.profiles.end()) return Refusal(CommandError::invalid_request());
    profile->pasted_at = pasted_at;
    profile->source = std::string(name);
    profile->import = std::string(import);
    // The recorded add-on version belonged to the import that was just overwritten.
    profile->made_with.reset();
    profile->resolution = resolution;
  }
  return finished(std::move(pack), now_ms);
}

// Ids are matched exactly. When no group has the id, no flag changes, but the pack is still
// stamped and checked.
PackEdit pack_set_interface(Pack pack, std::string_view group_id, bool flag, std::int64_t now_ms) {
  for (PackAddonGroup& group : pack.groups) {
    if (group.id == group_id) group.interface = flag;
  }
  return finished(std::move(pack), now_ms);
}

PackEdit remove_profile(Pack pack, std::string_view profile_id, std::int64_t now_ms) {
  // Captured profiles have no paste time and cannot be removed here, so their id is refused like
  // an unknown one.
  auto profile = std::find_if(pack.profiles.begin(), pack.profiles.end(),
                              [&](const PackProfile& p) { return p.id == profile_id && p.pasted_at.has_value(); });
  if (profile == pack.profiles.end()) return Refusal(CommandError::invalid_request());
  pack.profiles.erase(profile);
  return finished(std::move(pack), now_ms);
}

}  // namespace brenmar
