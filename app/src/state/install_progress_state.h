// InstallProgressState: the progress of the running install, as Core's progress slot
// holds it while an add-on is being written (none otherwise).
#pragma once

#include <cstdint>
#include <optional>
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

// min(bytes_done, bytes_total) * 100 / bytes_total, rounded down; none when
// bytes_total is 0.
std::optional<std::uint8_t> install_progress_percent(const InstallProgressState& progress);

}  // namespace brenmar
