// A pack built from a creator capture: the add-on folders placed under their
// CurseForge projects, the profiles and layouts taken over, the groups titled.
//
//   build_pack_from_capture  with the CurseForge check of the installed add-ons (their
//                            folder fingerprints), as every explicit creator action and
//                            the creator_state view build it
//   local_capture_pack       without any request, from the saved links and the
//                            reference packs alone (the creator_local view)
//   apply_group_titles       each group's title from the game's TOC files
//
// The reference packs (the saved pack, then the newest release's) carry over group
// ids, interface flags, pasted profiles and cooldown revisions. The folder scan cache
// is held for the CurseForge check and the project-name cache for the name request,
// one after the other and never together, so two builds check one after the other.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "curseforge/curseforge_answers.h"
#include "pack/capture.h"
#include "pack/pack.h"
#include "pack/pack_edit.h"
#include "state/core.h"

namespace brenmar {

struct CaptureBuild {
  Pack pack;
  std::vector<LinkConflict> conflicts;    // a stored link names another project than CurseForge found
  std::vector<std::string> unidentified;  // folders nothing identified with a project
};

// The title of each group: the first valid, non-empty TOC title of the folder named by
// its id, then of its folders in order; none when there is none. Then format 11 and a
// new content id.
Pack apply_group_titles(Pack pack, const std::filesystem::path& game_folder);

// None when the installed add-ons could not be listed and checked with CurseForge.
// `retry` asks again even within 30 s of a failed check.
std::optional<CaptureBuild> build_pack_from_capture(Core& core, const std::filesystem::path& game_folder,
                                                    const CreatorCapture& capture, std::span<const Pack> references,
                                                    bool retry);

// `names` is a copy of the project-name cache.
Pack local_capture_pack(const Core& core, const std::filesystem::path& game_folder, const CreatorCapture& capture,
                        std::span<const Pack> references, const ProjectNames& names);

}  // namespace brenmar
