// InstallStateRecord: the six published install slots of one flavor, as a switch
// keeps them for a flavor that is not selected.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "pack/pack.h"
#include "session/admin_requests.h"
#include "state/plan_snapshot.h"

namespace brenmar {

struct InstallStateRecord {
  std::optional<std::int64_t> checked_at;
  std::optional<PlanSnapshot> plan_snapshot;
  PlanReuse plan_reuse;
  std::map<std::int64_t, std::optional<Pack>> release_packs;
  std::map<std::int64_t, SignedRelease> signed_releases;
  std::optional<bool> update_needed_channel;

  friend bool operator==(const InstallStateRecord&, const InstallStateRecord&) = default;
};

// Flavor key -> the record of that flavor while it is not selected.
using SavedInstallStateMap = std::map<std::string, InstallStateRecord, std::less<>>;

}  // namespace brenmar
