// The removal of one add-on of the pack: its folders move into a backup and its entry
// leaves the record. All or nothing for the folders; the record is rewritten only
// after they moved. An intent (removing.json, addons/install_intent.h) covers the
// folders and the record from before the first move until both are done, so a stop
// on the way is finished as the removal it began.
//
//   plan_removal             what the removal takes away
//   finish_removal           carries out a written intent
//   remove_installed_addons  the two, with the intent written between them
#pragma once

#include <expected>

#include "addons/install_archive.h"
#include "addons/install_intent.h"
#include "pack/pack.h"

namespace brenmar {

// What removing `group` takes: the folders of its project's entries, then its own
// folders, each taken when it is in AddOns and no other entry has a folder of that
// name; and whether the record has an entry of its project. An install of it that
// stopped half-way is set right first. CouldNotWrite when that, AddOns or the record's
// read fails.
struct RemovalPlan {
  RemovalIntent intent;
  bool recorded = false;
  bool empty() const { return intent.folders.empty() && !recorded; }
};
std::expected<RemovalPlan, AddonWriteResult> plan_removal(const ArchiveInstallContext& context,
                                                          const PackAddonGroup& group);

// Carries out the written removal intent: what is left of its folders in AddOns goes
// into a new backup, its project's entries leave the record, then the intent goes.
// Removed when folders moved, NothingDone when none were left; CouldNotWrite (kept when
// this call moved nothing) leaves the intent for the next try.
AddonWriteResult finish_removal(GameFolderHandle& game, const RemovalIntent& intent, const FileNameRules& rules,
                                FileOps& ops, std::int64_t now_ms);

// plan_removal, the intent written, finish_removal. Removed when folders moved,
// NothingDone when none had to, or CouldNotWrite; a failure that moved nothing takes
// the intent away again.
AddonWriteResult remove_installed_addons(const ArchiveInstallContext& context, const PackAddonGroup& group);

}  // namespace brenmar
