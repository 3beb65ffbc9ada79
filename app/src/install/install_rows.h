// The rows of the Install tab: one AddonRow per add-on group of the pack, in pack
// order, built from copies of Core's caches and the game folder on disk.
//
// A row tells whether the add-on is ticked, its status word, which other manager
// updates it, the installed and offered versions, whether its author allows automatic
// downloads and why its last write failed. A failure recorded for an older file of
// the project does not show: only the record of the current newest file counts.
// build_addon_rows never asks the service and never writes; the profile warning and
// the words of a running or leaving add-on are the view assembly's.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "addons/installed_record.h"
#include "addons/record_index.h"
#include "addons/row_state.h"
#include "curseforge/curseforge_answers.h"
#include "game/addon_folder_facts.h"
#include "install/install_inputs.h"
#include "pack/pack.h"
#include "pack/pack_index.h"
#include "settings/settings.h"
#include "state/flavor_cache_record.h"
#include "views/install_records.h"

namespace brenmar {

// Everything a row is built from, each a copy taken by the caller under its lock.
struct AddonRowInputs {
  const Pack& pack;
  std::span<const AddonChoice> choices;
  const InstalledRecord& record;
  const InstallFailureMap& failures;
  const LatestAnswer& latest;
  const DiskAddonMap& disk_addons;
  const AddonUpdaterSettings& updaters;
  // The checks for local changes kept from earlier views; none: each row walks its folders.
  LocalChangeAnswers* local_changes = nullptr;
  // The pack and the record indexed by a caller that asks more of them; none: indexed here.
  const PackIndex* pack_index = nullptr;
  const RecordIndex* record_index = nullptr;
};

// The add-on folders are read through the view's facts of the game folder.
std::vector<AddonRow> build_addon_rows(const AddonRowInputs& inputs, AddonFolderFacts& facts);

}  // namespace brenmar
