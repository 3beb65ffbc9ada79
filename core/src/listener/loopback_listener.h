// The loopback listener of a browser sign-in and its connections.
//
// The listening socket is bound to 127.0.0.1 on a port the system chooses. It is
// shared between the waiting sign-in and the thread that waits for the callback; its
// mutex is held only for one accept or the close, so whoever drops the sign-in can
// close it and the waiting thread sees it closed on its next accept. Every socket is
// non-blocking and close-on-exec; every send passes MSG_NOSIGNAL, so a browser that
// went away cannot raise SIGPIPE. The bytes a connection received are kept in a wiping
// buffer: they may hold the code and the state.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "listener/callback_request.h"
#include "secrets/secret.h"

namespace brenmar {

// A socket descriptor owned by one holder and closed when it goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

struct TryAccept;

class LoopbackListener {
 public:
  // A listening socket on 127.0.0.1 with a port chosen by the system; the errno on
  // failure.
  static std::expected<std::shared_ptr<LoopbackListener>, int> open();

  LoopbackListener(Socket socket, std::uint16_t port) : socket_(std::move(socket)), port_(port) {}
  std::uint16_t port() const { return port_; }
  bool is_closed() const;

 private:
  friend void close_listener(LoopbackListener& listener);
  friend TryAccept try_accept(LoopbackListener& listener);

  mutable std::mutex mutex_;
  Socket socket_;  // closed once the listener is closed
  std::uint16_t port_;
};

// Takes the socket out under the listener's mutex and closes it; nothing when it is
// already closed.
void close_listener(LoopbackListener& listener);

struct TryAccept {
  enum class Kind { Closed, NothingNow, Connection };
  Kind kind = Kind::NothingNow;
  Socket connection;  // non-blocking, close-on-exec
};

// Under the listener's mutex: closed, one pending connection, or nothing now (also
// for any accept error).
TryAccept try_accept(LoopbackListener& listener);

// One connection of the listener loop.
struct CallbackConnection {
  Socket socket;
  SecretBytes bytes;  // at most kCallbackRequestLimit, wiped when released
  std::int64_t accepted_at_ms = 0;

  CallbackConnection(Socket s, std::int64_t at) : socket(std::move(s)), accepted_at_ms(at) {
    bytes.reserve(kCallbackRequestLimit);
  }
};

// Largest read from a connection at once.
inline constexpr std::size_t kCallbackReadBytes = 1024;

struct ConnectionRead {
  enum class Kind {
    NothingNow,  // nothing to read at the moment
    Dropped,     // the peer closed or the read failed: drop the connection unanswered
    Incomplete,  // bytes added, the request is not complete yet
    Complete,    // `request` is a callback or a rejected request
  };
  Kind kind = Kind::NothingNow;
  CallbackRequest request;
};

// Reads once (at most 1,024 bytes, never past the 8,192-byte limit) and judges all
// bytes held with read_callback_request.
ConnectionRead read_callback_connection(CallbackConnection& connection, std::uint16_t port);

// Writes the page on the socket (blocking, with a 2 s send time-out), shuts down the
// sending side and closes the socket. Failures are ignored; the socket is closed in
// every case.
void send_callback_page(Socket socket, CallbackPage page, bool french);

}  // namespace brenmar
