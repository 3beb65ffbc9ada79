// The program's self-update as Core holds it: the pass, the install of the waiting
// release, the worker and its requests, over the update members `Core::updates`.
//
// Without a configured updater nothing here does anything: no pass runs, nothing is
// installed and the worker is never started.
#pragma once

#include "state/core.h"
#include "updates/update_services.h"
#include "updates/update_worker.h"

namespace brenmar {

// Sets what passes and installs use; called once at start-up, before the worker starts
// and before any command runs, and only when the updater is configured.
void set_update_services(Core& core, UpdatePassServices services);

// One whole update pass, when the updater is configured.
void run_update_pass(Core& core);

// Takes the install lock (waiting for a running add-on install), then installs the
// waiting release; true only when the install reported success and returned. On
// success the program ends inside the call, with the lock still held.
bool install_pending_update(Core& core);

// The worker, started by the setup step when the updater is configured. A first start
// of the running version (no recorded started version, or another one) installs what
// its first pass downloads.
void start_update_worker(const CoreHandle& core);

// Asks the worker for a pass that ends by installing (the plan refresh does, when the
// service wants a newer program).
void request_update_pass(Core& core);

}  // namespace brenmar
