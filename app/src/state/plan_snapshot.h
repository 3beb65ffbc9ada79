// PlanSnapshot: the verified plan of the selected game as Core keeps it, and
// PlanReuse: until when the last plan refresh may be reused.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "addons/own_builds.h"
#include "pack/pack.h"

namespace brenmar {

struct PlanSnapshot {
  std::optional<std::int64_t> published_at;  // the manifest's publishedAt; none when it does not read
  Pack pack;
  std::vector<OwnBuild> own_builds;  // empty as stored; filled on reading for the channel
  std::int64_t release = 0;
  std::int64_t expires_at = 0;  // end of the channel attestation's window, ms since 1970
  bool beta = false;            // the channel it was fetched for

  friend bool operator==(const PlanSnapshot&, const PlanSnapshot&) = default;
};

struct PlanReuse {
  std::optional<bool> beta;  // the channel of the last refresh; none before the first
  std::int64_t reuse_until_ms = 0;

  friend bool operator==(const PlanReuse&, const PlanReuse&) = default;
};

}  // namespace brenmar
