// InstallFailure: why the last write of one CurseForge file failed.
//
// The failing kinds of the archive install's result are the failure kinds one to
// one: DownloadFailed, NotVerified ("couldnt_verify"), CouldNotWrite (with its cause,
// error number and kept flag), ForeignFolders ("installed_separately"),
// ChangedLocally, and ManualOnly (the service refused the file, with its reason and
// page). A value of a succeeding kind is never stored.
#pragma once

#include "addons/install_archive.h"
#include "addons/row_state.h"

namespace brenmar {

using InstallFailure = AddonWriteResult;

// The map InstallFailureMap is keyed by (CurseForge project, file number) of the newest
// file at the time of the failure, so a record stops applying once a newer file is
// offered.

}  // namespace brenmar
