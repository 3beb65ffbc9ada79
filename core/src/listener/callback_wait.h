// wait_for_callback: the loop that waits on a loopback listener for the browser's
// callback of one sign-in.
//
// One thread does everything, pass after pass, and never blocks on a socket: it
// accepts at most one connection per pass (at most 4 are kept open; a fifth is closed
// at once), reads each open connection once, and pauses only after a pass in which
// nothing happened. A connection is dropped 5 s after it was accepted (a bad request
// when it had sent anything). Every rejected request is answered with its page and
// counted as bad; so is a callback whose state is not the sign-in's own (NotThisApp).
// At 20 bad requests the loop gives up.
//
// The loop itself never ends by time: the caller's hooks decide, at the start of
// every pass, whether to keep waiting (its deadline, a cancel, a replaced sign-in),
// and give the clock and the pause, so tests can drive it without sleeping.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "listener/callback_request.h"
#include "listener/loopback_listener.h"

namespace brenmar {

struct CallbackWaitLimits {
  std::size_t open_connections = 4;
  std::int64_t connection_ms = 5000;
  int bad_requests = 20;
};

class CallbackWaitHooks {
 public:
  virtual ~CallbackWaitHooks() = default;
  // A monotonic clock in milliseconds.
  virtual std::int64_t now_ms() = 0;
  // Called after a pass in which nothing happened; the product pauses 10 ms.
  virtual void pause() = 0;
  // Called at the start of every pass; false ends the wait.
  virtual bool keep_waiting() = 0;
  // Whether the state a callback carries is the sign-in's own.
  virtual bool state_matches(std::string_view state) = 0;
};

struct CallbackWaitResult {
  enum class End {
    Delivered,           // a matching callback arrived; the listener is closed
    Stopped,             // keep_waiting answered false
    ListenerClosed,      // the listener was closed by someone else
    TooManyBadRequests,  // the listener is closed
  };
  End end = End::Stopped;
  // For Delivered: the callback and its connection, still open, to send the page on.
  std::optional<Callback> callback;
  Socket connection;
  int bad_requests = 0;
};

// Waits on `listener` until a matching callback arrives or the wait ends. Every
// connection still open when it returns is closed unanswered, its bytes wiped.
CallbackWaitResult wait_for_callback(LoopbackListener& listener, CallbackWaitHooks& hooks,
                                     const CallbackWaitLimits& limits = {});

// The product's clock and pause: steady_clock milliseconds, and a 10 ms sleep.
std::int64_t monotonic_now_ms();
void pause_between_passes();

}  // namespace brenmar
