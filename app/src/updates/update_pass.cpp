/*
 * Works out what the updater has to offer without holding a lock, then files the result into the
 * shared state one member at a time. check_app_update copies the waiting version first, since
 * run_updater needs it to avoid downloading the same release twice. install_pending_update_locked
 * later empties the slot that a pass filled and builds an updater of its own for the install.
 */
#include "updates/update_pass.h"

#include <utility>
#include <variant>

namespace brenmar {

namespace {

struct NothingNew {};
using PassResult = std::variant<NothingNew, PendingUpdate, ProtectedRelease, UpdateFailureKind>;

PassResult run_updater(const UpdatePassServices& services, const std::optional<std::string>& pending_version) {
  auto updater = services.build_updater(kUpdateRequestTimeout);
  if (!updater) return updater.error();
  auto offered = (*updater)->check();
  if (!offered) return offered.error();
  if (!offered->has_value()) return NothingNew{};
  ReleaseRecord& release = **offered;
  // Tested before the folder probe and the download. check_app_update still reports Ready for this
  // NothingNew, because pending_version is set.
  if (pending_version && *pending_version == release.version) return NothingNew{};
  if (!services.can_update_in_place()) {
    const bool on_origin =
        services.first_endpoint && url_on_endpoint_origin(release.download_url, *services.first_endpoint);
    return ProtectedRelease{release.version, on_origin ? release.download_url : std::string()};
  }
  auto bytes = (*updater)->download(release);
  if (!bytes) return bytes.error();
  return PendingUpdate{std::move(release), std::move(*bytes)};
}

}  // namespace

bool url_on_endpoint_origin(std::string_view url, std::string_view endpoint) {
  std::size_t end = 0;
  for (int slashes = 0; end < endpoint.size(); ++end) {
    if (endpoint[end] == '/' && ++slashes == 3) break;
  }
  const std::string_view origin = endpoint.substr(0, end);
  if (origin.size() < 4 || !origin.starts_with("http")) return false;
  // Without the test for the slash, a longer host name that merely begins with the same text would
  // match.
  return url.size() > origin.size() && url.starts_with(origin) && url[origin.size()] == '/';
}

void check_app_update(UpdateState& state, const UpdatePassServices& services) {
  std::optional<std::string> pending_version;
  {
    std::scoped_lock lock(state.pending_update.mutex);
    if (state.pending_update.value) pending_version = state.pending_update.value->release_record.version;
  }

  PassResult result = run_updater(services, pending_version);
  UpdateOutcome outcome = UpdateOutcome::Ready;
  if (auto* pending = std::get_if<PendingUpdate>(&result)) {
    // Declared outside the locked block, so the replaced release and its installer bytes are freed
    // after the mutex is released.
    std::optional<PendingUpdate> dropped;
    {
      std::scoped_lock lock(state.pending_update.mutex);
      dropped = std::exchange(state.pending_update.value, std::move(*pending));
    }
  } else if (auto* kept = std::get_if<ProtectedRelease>(&result)) {
    std::scoped_lock lock(state.protected_release.mutex);
    state.protected_release.value = std::move(*kept);
    outcome = UpdateOutcome::Protected;
  } else if (pending_version) {
    // Covers NothingNew and failures alike, and goes by the version read at the start of the pass.
    outcome = UpdateOutcome::Ready;
  } else if (auto* failure = std::get_if<UpdateFailureKind>(&result)) {
    outcome = is_signature_failure(*failure) ? UpdateOutcome::NotTrusted : UpdateOutcome::Unreachable;
  } else {
    outcome = UpdateOutcome::UpToDate;
  }

  {
    std::scoped_lock lock(state.last_update_outcome.mutex);
    state.last_update_outcome.value = outcome;
  }
  const std::int64_t now = services.clock->now_ms();
  std::scoped_lock lock(state.update_checked_at.mutex);
  state.update_checked_at.value = now < 0 ? 0 : now;
}

bool install_pending_update_locked(UpdateState& state, const UpdaterBuilder& build_updater) {
  std::optional<PendingUpdate> pending;
  {
    std::scoped_lock lock(state.pending_update.mutex);
    // Taken out in one locked step, so two callers cannot get the same release and the install
    // runs without this mutex.
    pending = std::exchange(state.pending_update.value, std::nullopt);
  }
  if (!pending) return false;
  auto updater = build_updater(kUpdateRequestTimeout);
  if (!updater) return false;
  return (*updater)->install(pending->release_record, pending->installer_bytes).has_value();
}

}  // namespace brenmar
