// Pack editing: building a pack from a creator capture, and the creator's edits.
//
// A pack is built from a capture in this order: find_link_conflicts (which folders
// belong to which CurseForge project), pack_from_capture, pack_regroup_addons with the
// assignments found, then titles from the add-ons' TOC files (the caller) and
// pack_apply_project_titles with the projects' names. The earlier packs are packs of
// the same flavor saved or published before, in the order the caller gives; they
// carry over interface flags, pasted profiles, group ids and cooldown revisions.
//
// Every operation takes a pack by value and gives the changed pack as format 11 with a
// fresh content id; nothing touches a file, reads a clock or draws randomness of its
// own: the time (milliseconds since 1970) and the random source are passed in.
//
// The creator's edits (paste, remove, interface) are refused with the code the
// creator command answers with: "invalid_request" when the request does not fit the
// pack, and, when the edited pack's canonical text would not read back through the
// pack reader, "release_too_large" (over the document limit) or "internal". A refused
// edit gives no pack, so the caller keeps the one it had.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/command_error.h"
#include "game/flavor.h"
#include "pack/capture.h"
#include "pack/pack.h"
#include "secrets/random.h"
#include "settings/settings.h"

namespace brenmar {

// A pack, or the refusal: CommandError::invalid_request(), "release_too_large" or
// CommandError::internal().
using PackEdit = std::expected<Pack, CommandError>;

// Nothing when the pack reader accepts the pack's canonical text; "release_too_large"
// when that text is over the document limit, "internal" for any other refusal.
std::expected<void, CommandError> check_pack_reads_back(const Pack& pack);

// The identity of a cooldown-manager layout.
struct CooldownIdentity {
  std::string id;
  std::string class_token;
  std::optional<std::uint64_t> specialization;
  std::string name;
  friend bool operator==(const CooldownIdentity&, const CooldownIdentity&) = default;
};

// The identities of the captured layouts, then of every earlier pack's layouts (packs
// in order), each id once with its first occurrence, in the cooldown order of `flavor`.
std::vector<CooldownIdentity> collect_cooldown_identities(std::span<const CapturedCooldown> captured,
                                                          std::span<const Pack> earlier, const GameFlavor& flavor);

// The first content in `contents` whose id is `id`; none when absent.
const CapturedCooldown* first_cooldown_content(std::span<const CapturedCooldown> contents, std::string_view id);

// The revision a layout gets in a pack built from a capture. R is the highest revision
// of the id in the earlier packs. With captured content: R when an earlier pack has
// the layout at R with content of exactly the captured import, else R + 1 (1 for an id
// no earlier pack has). Without captured content: R, or none for a new id.
std::optional<std::uint64_t> cooldown_revision(const CooldownIdentity& identity, std::span<const Pack> earlier,
                                               std::span<const CapturedCooldown> captured);

// A new pack of the capture: its record taken over whole; one group per add-on (the
// interface flag from the first earlier group holding it); its profiles with derived
// ids and made-with versions, then the pasted profiles of the first earlier pack whose
// add-on was captured; the cooldown layouts of the capture and the earlier packs with
// their revisions; created at `now_ms`.
Pack pack_from_capture(const CreatorCapture& capture, std::int64_t now_ms, std::span<const Pack> earlier);

// An installed add-on and the CurseForge project its folders were matched to.
struct InstalledAddonProject {
  std::vector<std::string> folders;
  std::uint64_t project = 0;
  friend bool operator==(const InstalledAddonProject&, const InstalledAddonProject&) = default;
};

// The folders that belong under one CurseForge project, in the order added.
struct LinkAssignment {
  std::uint64_t project = 0;
  std::vector<std::string> folders;
  friend bool operator==(const LinkAssignment&, const LinkAssignment&) = default;
};

// A folder whose saved link names another project than its installed copy.
struct LinkConflict {
  std::string folder;
  std::uint64_t linked = 0;
  std::uint64_t found = 0;
  friend bool operator==(const LinkConflict&, const LinkConflict&) = default;
};

struct LinkConflicts {
  std::vector<LinkAssignment> assignments;
  std::vector<LinkConflict> conflicts;
  std::vector<std::string> unidentified;  // captured folders no project was found for
  friend bool operator==(const LinkConflicts&, const LinkConflicts&) = default;
};

// Installed folders go under their project, unless a saved link names another one
// (a conflict, or silently skipped when the link was kept over that project). Then
// every captured folder not placed yet goes under its saved link's project, else under
// the project of the first earlier group holding it that has one; else it is
// unidentified.
LinkConflicts find_link_conflicts(std::span<const std::string> capture_addons,
                                  std::span<const InstalledAddonProject> installed, std::span<const ProjectLink> links,
                                  std::span<const Pack> earlier);

// The pack's groups rebuilt: the folders of one assignment form one group with its
// project (its id from the first earlier group of that project, else its first
// folder), every other folder a group of its own; interface flags from the pack's own
// and then the earlier packs' groups. A project group whose id another group also has
// takes its first folder as id.
Pack pack_regroup_addons(Pack pack, std::span<const LinkAssignment> assignments, std::span<const Pack> earlier);

// Each group with a project the map holds takes that project's name as title, when the
// name is a valid title.
Pack pack_apply_project_titles(Pack pack, const std::map<std::uint64_t, std::string>& titles);

// The end of every edit: profile ids of a pack of format 5 or lower derived again,
// then format 11, created at `now_ms`, a new id.
Pack pack_finish_edit(Pack pack, std::int64_t now_ms);

// Pastes a profile into the add-on of the group `group_id` (its first folder): a new
// pasted profile with the id "p-" and 8 random hex digits (at most 8 draws), or, with
// `replacing`, the pasted profile of that id replaced in place (keeping its id and
// add-on). The name must be 1 to 200 characters without control characters and not
// only white space; the import 1 to 1,000,000 characters. The paste time is `now_ms`
// in whole seconds.
PackEdit pack_paste_profile(Pack pack, std::string_view group_id, std::optional<std::string_view> replacing,
                            std::string_view name, std::string_view import, std::optional<Resolution> resolution,
                            std::int64_t now_ms, const RandomSource& random);

// Sets the interface flag of every group with the id `group_id`; no such group is no
// refusal.
PackEdit pack_set_interface(Pack pack, std::string_view group_id, bool flag, std::int64_t now_ms);

// Removes the first pasted profile with the id `profile_id`; captured profiles stay.
PackEdit remove_profile(Pack pack, std::string_view profile_id, std::int64_t now_ms);

}  // namespace brenmar
