// The Creator tab's capture rows: for each game account whose capture was found, what
// it would publish: when it was captured, what it changes against the saved pack, its
// content marked against the newest release, and the add-ons CurseForge could not
// identify or whose link conflicts.
//
// The views are pure. The command code builds each capture's pack first (from local
// files for creator_local, with the CurseForge check for creator_state) and hands the
// results in; nothing here reads the network or a file but through the title lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pack/capture.h"
#include "pack/capture_diff.h"
#include "pack/pack.h"
#include "views/capture_changes.h"
#include "views/creator_records.h"

namespace brenmar {

// The time of a capture in seconds as ms, saturating at the ends of 64 bits.
std::int64_t capture_time_ms(std::int64_t seconds);

// The row of a capture before its pack is built: the capture's texts and time, and
// the changes of `entries` (the capture against the saved pack) with titles; no
// `addonsLatest`, no `manual`, no content, no unidentified add-ons or conflicts.
Capture capture_row_base(const CreatorCapture& capture, const CaptureDiff& entries, const TitleLookup& titles);

// One capture and what the command code built from it.
struct CaptureBuildInput {
  const CreatorCapture* capture = nullptr;  // never null
  // The capture's pack: regrouped by its links and titled (creator_local), or built
  // with CurseForge (creator_state); none when the CurseForge check failed.
  std::optional<Pack> pack;
  // Folder names CurseForge could not identify (creator_state; empty for creator_local).
  // They are also left out of the capture's `manual` list.
  std::vector<std::string> unidentified;
  // Folders whose stored link differs from what CurseForge found (creator_state).
  std::vector<std::string> conflicts;
};

struct CaptureRows {
  std::vector<Capture> captures;  // one per input, in order
  bool unchecked = false;         // some capture's pack could not be built
};

// The release pack the rows are marked against: known (a pack, or none when nothing
// was published) or not known (no local releases file for creator_local, the service
// unreachable for creator_state), in which case every capture's `content` is null.
struct ComparisonPack {
  bool known = false;
  const Pack* pack = nullptr;
};

// The capture rows: per capture, the base row against `saved`; with a pack, `changes`
// = diff_addon_rows of it against `saved` without the unidentified names and, when the
// comparison is known, `content` = mark_capture_content against it; `unidentified` and
// `conflicts` as {folder, title}. Without a pack the base row stays and `unchecked` is set.
CaptureRows capture_rows(std::span<const CaptureBuildInput> inputs, const Pack* saved, ComparisonPack comparison,
                         const TitleLookup& titles);

}  // namespace brenmar
