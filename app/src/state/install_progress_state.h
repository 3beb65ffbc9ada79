// InstallProgressState: the progress of the running install, as Core's progress slot
// holds it while an add-on is being written (none otherwise). The percent shown is the
// views' progress_percent of the two byte counts.
#pragma once

#include <cstdint>
#include <string>

namespace brenmar {

struct InstallProgressState {
  std::string key;                // the add-on being written; "brenmarui" for the maker's own add-ons
  std::uint64_t done = 0;         // add-ons of this run already handled
  std::uint64_t total = 0;        // add-ons this run writes
  std::uint64_t bytes_done = 0;   // bytes of the current download received so far
  std::uint64_t bytes_total = 0;  // its announced size; 0 when unknown
  bool updating = false;          // replaces an installed copy (else a first install)

  friend bool operator==(const InstallProgressState&, const InstallProgressState&) = default;
};

}  // namespace brenmar
