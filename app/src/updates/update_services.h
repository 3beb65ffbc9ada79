// UpdatePassServices: what the update passes and the install of a waiting release use
// of the program, made once at start-up when the updater is configured.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "files/file_ops.h"
#include "http/service_transport.h"
#include "session/clock.h"
#include "updates/app_updater.h"
#include "updates/executable_install.h"

namespace brenmar {

struct UpdatePassServices {
  UpdaterBuilder build_updater;
  std::function<bool()> can_update_in_place;  // the program's own folder is writable
  const Clock* clock = nullptr;
  std::optional<std::string> first_endpoint;  // the origin of installer links (first_updater_endpoint)
};

// The program's own services: HTTP clients over `transport` with `settings`, whose
// install replaces `restart.executable` and starts it; the writability probe of that
// executable's folder through `ops`. The references must outlive the result. Tests pass
// `seams`, so that an install starts and ends nothing of theirs.
UpdatePassServices make_update_services(const ServiceTransport& transport, const Clock& clock,
                                        std::string running_version, UpdaterSettings settings, ExecutableTarget restart,
                                        FileOps& ops, ExecutableInstallSeams seams = {});

}  // namespace brenmar
