// The update pass: one whole run of the program's self-update.
//
// It asks the updater for a newer release and either downloads and verifies it into
// memory, where it waits to be installed, or, when the program's folder cannot be
// written, records the release as protected. It installs nothing. Every pass ends by
// storing one outcome word and its end time in the state:
//
//   waiting release at start | the pass                           | word
//   -------------------------+------------------------------------+--------------
//   none                     | nothing offered                    | up_to_date
//   any                      | offered, folder writable, verified | ready (the new one waits)
//   any                      | offered, folder not writable       | protected (a waiting one stays)
//   same version             | offered                            | ready (no probe, no download)
//   none                     | a signature failure                | not_trusted
//   none                     | any other failure                  | unreachable
//   some                     | nothing offered, or any failure    | ready (it stays)
//
// A failure never changes the waiting or the protected release. The pass holds at most
// one member's lock at a time and never while the updater works; passes may overlap,
// and each member then ends with the value of the pass that wrote it last.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updates/app_updater.h"
#include "updates/update_services.h"
#include "updates/update_state.h"

namespace brenmar {

void check_app_update(UpdateState& state, const UpdatePassServices& services);

// True when `url` begins with the endpoint's origin (its text up to its third "/",
// which must begin with "http") followed by "/", byte for byte.
bool url_on_endpoint_origin(std::string_view url, std::string_view endpoint);

// Takes the waiting release out of the state and has the updater install it: true
// only when the install reported success and returned. Nothing is kept of a failed
// install. The caller holds the install lock.
bool install_pending_update_locked(UpdateState& state, const UpdaterBuilder& build_updater);

}  // namespace brenmar
