// OwnBuildLists: the cache of the maker's own add-on builds from the add-on line.
#pragma once

#include <optional>
#include <vector>

#include "addons/own_builds.h"

namespace brenmar {

struct OwnBuildLists {
  std::vector<OwnBuild> usable;      // builds this program's version can install
  std::vector<OwnBuild> need_newer;  // builds that need a newer program
  std::optional<bool> beta;          // the channel they were fetched for; none before the first fetch

  friend bool operator==(const OwnBuildLists&, const OwnBuildLists&) = default;
};

}  // namespace brenmar
