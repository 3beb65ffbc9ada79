/*
 * Connects Core to the update pass, the installer and the update worker. set_update_services
 * stores one immutable set of services under a mutex, and each pass or install takes a shared
 * reference to it, so the mutex is not held during the long work. The worker gets callbacks that
 * lead back into these functions.
 */
#include "self_update/self_update.h"

#include <memory>

#include "settings/settings_accessors.h"
#include "updates/update_pass.h"

namespace brenmar {

namespace {

std::shared_ptr<const UpdatePassServices> services_of(const Core& core) {
  // Null stands for both "not configured" and "not set yet", and callers treat the two alike.
  if (!core.updater_configured) return nullptr;
  std::scoped_lock lock(core.updates.services.mutex);
  return core.updates.services.value;
}

}  // namespace

void set_update_services(Core& core, UpdatePassServices services) {
  std::scoped_lock lock(core.updates.services.mutex);
  core.updates.services.value = std::make_shared<const UpdatePassServices>(std::move(services));
}

void run_update_pass(Core& core) {
  if (const auto services = services_of(core)) check_app_update(core.updates, *services);
}

bool install_pending_update(Core& core) {
  const auto services = services_of(core);
  if (!services) return false;
  // The hold lasts until the function returns, so the lock covers the whole install.
  InstallLock::Hold hold = core.install_lock.wait();
  return install_pending_update_locked(core.updates, services->build_updater);
}

void start_update_worker(const CoreHandle& core) {
  if (!core->updater_configured) return;
  SettingsStore* store = core->settings.get();
  // Compared before the worker starts, because its record_started_version callback overwrites the
  // stored version.
  const bool first_start =
      store != nullptr && first_start_of_version(settings_started_version(*store), core->session.version());
  UpdateWorkerServices services;
  // Each callback holds a Core handle, which keeps Core alive for as long as the worker keeps the
  // callback.
  services.run_pass = [core] { run_update_pass(*core); };
  services.install_pending = [core] { return install_pending_update(*core); };
  if (store != nullptr) {
    services.record_started_version = [core] {
      (void)settings_record_started_version(*core->settings, core->session.version());
    };
  }
  // This pointer leads to `updates` but shares ownership of the whole Core, so the worker's state
  // cannot outlive its parent object.
  brenmar::start_update_worker(std::shared_ptr<UpdateState>(core, &core->updates), std::move(services), first_start);
}

void request_update_pass(Core& core) {
  brenmar::request_update_pass(core.updates, core.updater_configured);
}

}  // namespace brenmar
