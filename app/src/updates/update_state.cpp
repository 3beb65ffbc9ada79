/*
 * Turns the guarded update state into copies that the caller can use without a lock.
 */
#include "updates/update_state.h"

namespace brenmar {

std::string_view update_outcome_word(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::Ready:
      return "ready";
    case UpdateOutcome::Protected:
      return "protected";
    case UpdateOutcome::UpToDate:
      return "up_to_date";
    case UpdateOutcome::NotTrusted:
      return "not_trusted";
    case UpdateOutcome::Unreachable:
      // Leaves the switch for the return below, so a value outside the enumerators also gets a
      // word.
      break;
  }
  return "unreachable";
}

AppUpdateState read_app_update_state(const UpdateState& state) {
  // The five locks are held until the return, so no member changes while another is copied.
  // Another order could deadlock with run_update_cycle, which holds pending_update and
  // update_underway together.
  std::scoped_lock pending(state.pending_update.mutex);
  std::scoped_lock last(state.last_update_outcome.mutex);
  std::scoped_lock checked(state.update_checked_at.mutex);
  std::scoped_lock kept(state.protected_release.mutex);
  std::scoped_lock underway(state.update_underway.mutex);
  AppUpdateState copy;
  if (state.pending_update.value) copy.ready = state.pending_update.value->release_record.version;
  if (state.last_update_outcome.value) copy.last = std::string(update_outcome_word(*state.last_update_outcome.value));
  copy.checked_at = state.update_checked_at.value;
  if (state.protected_release.value) copy.protected_version = state.protected_release.value->version;
  copy.updating = state.update_underway.value;
  return copy;
}

std::optional<std::string> installer_link(const UpdateState& state) {
  std::scoped_lock lock(state.protected_release.mutex);
  // A reference into the guarded value, valid only under the lock; the return makes a copy.
  const auto& release = state.protected_release.value;
  if (!release || release->installer_url.empty()) return std::nullopt;
  return release->installer_url;
}

}  // namespace brenmar
