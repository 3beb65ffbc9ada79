// Detached threads: the program's few threads that outlive the call that starts them
// (the sign-in restore, the sign-in wait, the sign-out revocation, quit-when-done).
//
// Each holds what it needs (a clone of the Core handle, a token) inside its work and
// lets go of it when the work ends; none is joined. Whatever the work throws ends only
// its own thread.
#pragma once

#include <functional>

namespace brenmar {

using DetachedWork = std::move_only_function<void()>;

// Starts `work` on a new detached thread with the default stack. False when the
// system refuses the thread; `work` is then destroyed without running.
bool start_detached(DetachedWork work);

// How a caller starts its detached threads: start_detached in the program, a fake in
// tests that need a thread to be refused or held back.
using ThreadStarter = std::function<bool(DetachedWork)>;

}  // namespace brenmar
