/*
 * Polls a listener and its connections on one thread until a callback matches or there is a reason
 * to stop. Each pass asks the hooks whether to go on, tries one accept, then ages, reads and
 * judges every open connection. The connections live in a local vector, so each return closes
 * those still in it. Bad requests add up over all connections.
 */
#include "listener/callback_wait.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace brenmar {

std::int64_t monotonic_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void pause_between_passes() {
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

CallbackWaitResult wait_for_callback(LoopbackListener& listener, CallbackWaitHooks& hooks,
                                     const CallbackWaitLimits& limits) {
  CallbackWaitResult result;
  std::vector<CallbackConnection> open;
  open.reserve(limits.open_connections);
  const std::uint16_t port = listener.port();
  // Fills the gap with the last connection, so order is not kept. After a removal the loop must
  // look at index `i` again instead of advancing, or it would skip the one moved there.
  auto remove_at = [&](std::size_t i) {
    if (i + 1 != open.size()) std::swap(open[i], open.back());
    open.pop_back();
  };

  while (true) {
    if (!hooks.keep_waiting()) {
      result.end = CallbackWaitResult::End::Stopped;
      return result;
    }
    bool activity = false;
    TryAccept accepted = try_accept(listener);
    if (accepted.kind == TryAccept::Kind::Closed) {
      result.end = CallbackWaitResult::End::ListenerClosed;
      return result;
    }
    if (accepted.kind == TryAccept::Kind::Connection) {
      activity = true;
      // A fifth connection is closed at once, when `accepted` goes.
      if (open.size() < limits.open_connections) open.emplace_back(std::move(accepted.connection), hooks.now_ms());
    }

    std::size_t i = 0;
    while (i < open.size()) {
      CallbackConnection& c = open[i];
      // Age is checked before reading, so a peer that sends a byte now and then gains no time.
      // Accepted at 1,000 with a limit of 5,000, it goes once the clock reaches 6,000.
      if (hooks.now_ms() - c.accepted_at_ms >= limits.connection_ms) {
        if (!c.bytes.empty()) ++result.bad_requests;
        remove_at(i);
        continue;
      }
      ConnectionRead read = read_callback_connection(c, port);
      if (read.kind == ConnectionRead::Kind::NothingNow) {
        ++i;
        continue;
      }
      if (read.kind == ConnectionRead::Kind::Dropped) {
        remove_at(i);
        continue;
      }
      activity = true;
      if (read.kind == ConnectionRead::Kind::Incomplete) {
        ++i;
        continue;
      }
      // `c` refers into the vector, so its socket must be taken out before remove_at ends or
      // replaces that element.
      Socket socket = std::move(c.socket);
      remove_at(i);
      if (auto* rejected = std::get_if<RejectedRequest>(&read.request)) {
        send_callback_page(std::move(socket), rejected->page, rejected->french);
        ++result.bad_requests;
        continue;
      }
      Callback callback = std::holds_alternative<CodeCallback>(read.request)
                              ? Callback(std::move(std::get<CodeCallback>(read.request)))
                              : Callback(std::move(std::get<ErrorCallback>(read.request)));
      // This view points into `callback` and must not be used after the move below.
      std::string_view state = std::visit([](const auto& cb) { return cb.state.view(); }, callback);
      bool french = std::visit([](const auto& cb) { return cb.french; }, callback);
      // A foreign state costs one bad request but does not end the wait, so the real callback can
      // still arrive.
      if (!hooks.state_matches(state)) {
        send_callback_page(std::move(socket), CallbackPage::NotThisApp, french);
        ++result.bad_requests;
        continue;
      }
      // No new connection can be accepted from here on, and the others are closed unanswered. The
      // page for this one is left to the caller.
      close_listener(listener);
      open.clear();
      result.end = CallbackWaitResult::End::Delivered;
      result.callback = std::move(callback);
      result.connection = std::move(socket);
      return result;
    }

    // Checked once per pass, so the count can end above the limit: from 19, four bad connections
    // in one pass give 23.
    if (result.bad_requests >= limits.bad_requests) {
      close_listener(listener);
      result.end = CallbackWaitResult::End::TooManyBadRequests;
      return result;
    }
    if (!activity) hooks.pause();
  }
}

}  // namespace brenmar
