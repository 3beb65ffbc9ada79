/*
 * Turns a creator capture into a titled pack in two stages. assemble places the folders under
 * projects, using the installed list, the saved links and the reference packs, and regroups the
 * captured pack accordingly; titled then adds the TOC titles and the project names.
 * build_pack_from_capture gets the installed list and any names not yet cached through CurseForge,
 * while local_capture_pack passes an empty list and the caller's names. Names are looked up only
 * after assembling, since the projects to ask for are read from the regrouped pack.
 */
#include "creator/capture_build.h"

#include <algorithm>

#include "addons/installed_fingerprints.h"
#include "creator/creator_game.h"
#include "curseforge/curseforge_requests.h"
#include "game/toc.h"
#include "pack/pack_writer.h"
#include "pack/text_rules.h"
#include "settings/settings_accessors.h"

namespace brenmar {

namespace {

// A missing, an empty and an invalid title all give none, so the caller can simply try the next
// folder.
std::optional<std::string> valid_title(const std::filesystem::path& game_folder, std::string_view folder) {
  std::optional<std::string> title = read_toc_title(game_folder, folder);
  if (!title.has_value() || title->empty() || !is_valid_name(*title)) return std::nullopt;
  return title;
}

std::vector<ProjectLink> saved_links(const Core& core, const CreatorCapture& capture) {
  // Without settings there are no saved links, and the placement rests on the other sources.
  if (core.settings == nullptr) return {};
  return settings_links_for(*core.settings, capture.flavor->family);
}

// The folders placed, the pack made and regrouped; no titles yet.
CaptureBuild assemble(const CreatorCapture& capture, std::span<const InstalledAddonProject> installed,
                      std::span<const ProjectLink> links, std::span<const Pack> references, std::int64_t now_ms) {
  LinkConflicts placed = find_link_conflicts(capture.addons, installed, links, references);
  Pack pack = pack_regroup_addons(pack_from_capture(capture, now_ms, references), placed.assignments, references);
  return {std::move(pack), std::move(placed.conflicts), std::move(placed.unidentified)};
}

void set_group_titles(Pack& pack, const std::filesystem::path& game_folder) {
  for (PackAddonGroup& group : pack.groups) {
    std::optional<std::string> title = valid_title(game_folder, group.id);
    // The loop stops at the first valid title: for a group A with folders B and C, C is read only
    // when A and B both gave none.
    for (auto folder = group.folders.begin(); !title.has_value() && folder != group.folders.end(); ++folder) {
      title = valid_title(game_folder, *folder);
    }
    // This replaces the earlier title even when nothing valid was found, so a stale one does not
    // stay.
    group.title = std::move(title);
  }
}

// The project titles give the pack its new id; one canonical text of a large pack
// costs more than the rest of the build.
Pack titled(Pack pack, const std::filesystem::path& game_folder, const ProjectNames& names) {
  set_group_titles(pack, game_folder);
  return pack_apply_project_titles(std::move(pack), names);
}

std::filesystem::path addons_of(const std::filesystem::path& game_folder) {
  return addons_folder_of(game_folder).value_or(game_folder / "Interface" / "AddOns");
}

// The names of the pack's projects, asking once for those the cache lacks; a failed
// request leaves the cache as it was.
ProjectNames project_names(Core& core, const Pack& pack) {
  std::vector<std::uint64_t> projects;
  for (const PackAddonGroup& group : pack.groups) {
    if (group.curseforge_project.has_value()) projects.push_back(*group.curseforge_project);
  }
  // The lock is held across the request, so a second build waits here and then finds the names
  // that a successful request has stored. The caller gets a copy, which stays usable after the
  // lock is released.
  auto names = core.curseforge_names.lock();
  std::erase_if(projects, [&](std::uint64_t p) { return names->contains(p); });
  if (!projects.empty()) {
    if (auto answer = fetch_curseforge_names(core.session, projects)) {
      for (auto& [project, name] : *answer) names->insert_or_assign(project, std::move(name));
    }
  }
  return *names;
}

}  // namespace

Pack apply_group_titles(Pack pack, const std::filesystem::path& game_folder) {
  set_group_titles(pack, game_folder);
  pack.format = kNewestPackFormat;
  // The id is computed last, from the pack with its new titles and format in place.
  pack.id = pack_content_id(pack);
  return pack;
}

std::optional<CaptureBuild> build_pack_from_capture(Core& core, const std::filesystem::path& game_folder,
                                                    const CreatorCapture& capture, std::span<const Pack> references,
                                                    bool retry) {
  const std::int64_t now = creator_now_ms(core);
  const FingerprintLookup lookup = [&core](std::span<const std::uint32_t> fingerprints) {
    return fetch_curseforge_fingerprints(core.session, fingerprints);
  };
  std::optional<std::vector<InstalledProjectFolders>> listed;
  {
    // The inner block releases the scan cache before project_names locks the name cache.
    auto cache = core.folder_scan_cache.lock();
    listed = collect_installed_addon_list(*cache, addons_of(game_folder), capture.addons, lookup, now, retry);
  }
  // An empty list is no failure: the build then goes on without installed projects.
  if (!listed.has_value()) return std::nullopt;
  std::vector<InstalledAddonProject> installed;
  installed.reserve(listed->size());
  for (InstalledProjectFolders& row : *listed) installed.push_back({std::move(row.folders), row.project});

  CaptureBuild build = assemble(capture, installed, saved_links(core, capture), references, now);
  const ProjectNames names = project_names(core, build.pack);
  build.pack = titled(std::move(build.pack), game_folder, names);
  return build;
}

Pack local_capture_pack(const Core& core, const std::filesystem::path& game_folder, const CreatorCapture& capture,
                        std::span<const Pack> references, const ProjectNames& names) {
  // With no installed list there is no CurseForge finding to report, so only the pack of this
  // build is used.
  CaptureBuild build = assemble(capture, {}, saved_links(core, capture), references, creator_now_ms(core));
  return titled(std::move(build.pack), game_folder, names);
}

}  // namespace brenmar
