// The program's self-update state: what the update passes found and what the worker
// is doing, each member behind its own mutex.
//
// Lock order, for whoever holds more than one: the install lock, then pending_update,
// last_update_outcome, update_checked_at, protected_release, update_underway.
// update_pass_requested is taken alone; its mutex is the one of update_wakeup. The
// pass takes one member at a time; read_app_update_state takes the first five nested,
// so that its copy comes from one moment. Every member is empty (false) at start and
// lives in memory only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "updates/app_updater.h"
#include "updates/update_services.h"
#include "views/app_records.h"

namespace brenmar {

// A downloaded and verified release waiting to be installed.
struct PendingUpdate {
  ReleaseRecord release_record;
  std::vector<std::uint8_t> installer_bytes;
};

// A newer release that cannot be installed in place: the program's folder is not
// writable. The address is empty unless it lies on the update endpoint's origin.
struct ProtectedRelease {
  std::string version;
  std::string installer_url;
};

// The word with which an update pass ends.
enum class UpdateOutcome : std::uint8_t { Ready, Protected, UpToDate, NotTrusted, Unreachable };

// "ready", "protected", "up_to_date", "not_trusted", "unreachable".
std::string_view update_outcome_word(UpdateOutcome outcome);

// One value and the mutex that guards it.
template <typename T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};
};

struct UpdateState {
  Guarded<std::optional<PendingUpdate>> pending_update;
  Guarded<std::optional<UpdateOutcome>> last_update_outcome;
  Guarded<std::optional<std::int64_t>> update_checked_at;  // ms since 1970 UTC
  Guarded<std::optional<ProtectedRelease>> protected_release;
  Guarded<bool> update_underway;  // about to install, or installing
  Guarded<bool> update_pass_requested;
  std::condition_variable update_wakeup;  // used with update_pass_requested.mutex
  // What passes and installs use; set once at start-up, only when the updater is
  // configured. Taken alone.
  Guarded<std::shared_ptr<const UpdatePassServices>> services;
};

// A copy of the five members, taken under their locks nested in the lock order.
AppUpdateState read_app_update_state(const UpdateState& state);

// The protected release's installer address, when one is known and not empty.
std::optional<std::string> installer_link(const UpdateState& state);

}  // namespace brenmar
