// Change summaries and marked rows: what one pack changes against another, as the
// Creator tab shows it for each capture and for the saved pack, and the publishing
// state that sets the saved pack against the releases already published.
//
// Everything here is pure. Add-on names become titles through the caller's lookup
// (in the program, the TOC titles of the game's Interface/AddOns folder, the name
// itself when a folder has none); nothing else is read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/capture_diff.h"
#include "pack/pack.h"
#include "pack/pack_edit.h"
#include "session/admin_requests.h"
#include "signed_documents/document_fields.h"
#include "views/creator_records.h"

namespace brenmar {

// The title of an add-on folder name; never fails.
using TitleLookup = std::function<std::string(std::string_view name)>;

// Titles from the TOC files of `game_folder`'s Interface/AddOns.
TitleLookup toc_titles_of(std::filesystem::path game_folder);

// Each name as its own title (a game without a folder).
TitleLookup names_as_titles();

// The titles of `names`, in order.
std::vector<std::string> titles_of(std::span<const std::string> names, const TitleLookup& titles);

// (class, specialization, name) of each layout, in order.
std::vector<SpecializationSetup> setups_of(std::span<const CooldownIdentity> list);

// The summary of a pack difference with titles; `addonsLatest` and `manual` empty.
CaptureChanges changes_of(const CaptureDiff& diff, const TitleLookup& titles);

// What `a` changes against `b` (none: nothing to compare with). `first`, `profile`,
// `editMode` and `modules` are the pack difference's; added and removed add-ons by
// title in the difference's order; the cooldown layouts of the difference as
// (class, specialization, name); `addonsLatest`, with `b`, the titles of a's groups that
// have a CurseForge project where a group of `b` sharing a folder had none; `manual`
// the titles of a's groups without a project, less the names in `excluded`.
CaptureChanges diff_addon_rows(const Pack& a, const Pack* b, std::span<const std::string> excluded,
                               const TitleLookup& titles);

// The rows of `a` marked against `b`: each list holds a's rows in a's order, then
// b's "removed" rows in b's order. A row of a is "new" without `b`, when nothing was
// compared, or when no row of `b` matches it; a matched row is "updated" when it
// differs (add-on groups: interface flag, folder list in order, or a CurseForge
// project gained; profiles by id: name or import; Edit Mode layouts by resolution:
// name or import; the modules row: the list in order), else it carries no mark.
// Cooldown layouts take their mark from the pack difference's lists.
CaptureContent mark_capture_content(const Pack& a, const Pack* b, const TitleLookup& titles);

// The modules row of a switched-off list: "DornwickUI modules", with the detail
// "Off: " and the titles joined by ", ", or "All on" for an empty list.
CaptureEntry modules_row(std::span<const std::string> modules_off, std::optional<EntryMark> mark,
                         const TitleLookup& titles);

// The release list as the publishing state reads it: the list, or none when the
// service could not be reached.
using ReleaseList = std::optional<std::span<const AdminRelease>>;

// The publishing state of the saved pack against the releases. Unreachable: every
// member null or empty, `next` 0, `unreachable` true. Otherwise: `savedAt` the saved
// pack's creation time (null when it does not read); `content` and `changes` the saved
// pack against `newest_pack` (null without a saved pack); `newest` the release with the
// highest number and `next` that number + 1 (1 for an empty list); `stable` and `beta`
// the highest-numbered release on that channel; `earlier` every release that has been
// on the stable channel and is not on it now, in list order.
PublishState publish_state(ReleaseList releases, const Pack* newest_pack, const Pack* saved, const TitleLookup& titles);

// The creation time of a pack, in ms; none when its text does not read as a time.
std::optional<std::int64_t> pack_saved_at(const Pack& pack);

}  // namespace brenmar
