// The removal of one add-on of the pack: its folders move into a backup and its entry
// leaves the record. All or nothing for the folders; the record is rewritten only
// after they moved. An intent (removing.json, addons/install_intent.h) covers the
// folders and the record from before the first move until both are done, so a stop
// on the way is finished as the removal it began.
#pragma once

#include "addons/install_archive.h"
#include "pack/pack.h"

namespace brenmar {

// Moves the group's folders into a new backup and removes its project's entries from
// the record: the folders of its project's entries, then its own folders, each taken
// when it is in AddOns and no other entry has a folder of that name. Removed when
// folders moved, NothingDone when none had to, or CouldNotWrite.
AddonWriteResult remove_installed_addons(const ArchiveInstallContext& context, const PackAddonGroup& group);

}  // namespace brenmar
