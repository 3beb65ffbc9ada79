// What the install tests of the addons module share: the fixture of addon_fixture.h,
// the names they write, and an install of one add-on made the way a run of the
// program makes each of its rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "addons/addon_fixture.h"
#include "addons/install_archive.h"
#include "addons/installed_record.h"
#include "addons/staging_cleanup.h"
#include "addons/work_folder.h"

namespace brenmar::testing {

namespace fs = std::filesystem;
using R = AddonWriteResult::Kind;

inline std::string kind_name(const AddonWriteResult& result) {
  return std::string(addon_write_result_name(result.kind));
}

// Installs `release` of `project` (none: NothingDone, nothing touched) in the order a
// run takes: the shared staging folder, the refusals that need no download over the
// record as read, the download and the extraction, then a group of this one install
// committed. The staging folder goes afterwards, as at the end of a run.
inline AddonWriteResult install_as_a_run(const ArchiveInstallContext& context, std::uint64_t project,
                                         const std::optional<InstallableFile>& release, const ArchiveFetch& fetch,
                                         bool force) {
  if (!release) return AddonWriteResult::of(R::NothingDone);
  const fs::path& game_folder = context.game.path();
  const auto staging = shared_staging_folder(context.game, context.rules, context.ops);
  std::optional<StagingCleanup> staging_cleanup;
  if (staging) staging_cleanup.emplace(context.ops, game_folder, staging->path());
  HeldRecord record(context.game, context.rules, context.ops);
  const auto addons = context.game.addons_path(context.rules, context.ops);
  if (!addons) return AddonWriteResult::could_not_write(write_failure_of(addons.error()));
  const auto recorded = record.read();
  if (!recorded) return AddonWriteResult::could_not_write(write_failure_of(recorded.error()));
  if (auto refused = refused_before_download(context, *addons, **recorded, project, *release, force)) {
    return *refused;
  }
  StagedRelease staged = download_release(context, project, *release, fetch);
  extract_release(context, staging, project, *release, staged);
  InstallGroup group(context, record);
  InstallGroup::Joining joined = group.join(project, *release, staged, force);
  if (joined.join != InstallGroup::Join::Joined) return joined.result;
  return group.commit().front();
}

}  // namespace brenmar::testing
