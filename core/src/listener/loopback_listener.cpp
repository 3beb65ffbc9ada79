/*
 * Wraps the socket calls behind the sign-in: opening the listener, accepting without waiting,
 * reading one chunk and sending the answer. try_accept and close_listener share the listener's
 * mutex, so an accept never runs on a descriptor that is being closed. An accepted connection goes
 * to read_callback_connection, which adds to its buffer and has the whole of it judged.
 * send_callback_page takes the socket over and is its last user.
 */
#include "listener/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace brenmar {

void Socket::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second close, or the destructor after it, do nothing; the system may already have
    // given the old number to another file.
    fd_ = -1;
  }
}

std::expected<std::shared_ptr<LoopbackListener>, int> LoopbackListener::open() {
  // `s` closes the descriptor on every early return, but only after errno has been copied into the
  // result, so the close cannot overwrite it.
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.is_open()) return std::unexpected(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::unexpected(errno);
  if (::listen(s.fd(), 16) != 0) return std::unexpected(errno);
  socklen_t length = sizeof address;
  // Port 0 let the system choose at bind; this call puts the real port into `address`, in network
  // byte order.
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::unexpected(errno);
  return std::make_shared<LoopbackListener>(std::move(s), ntohs(address.sin_port));
}

bool LoopbackListener::is_closed() const {
  std::lock_guard lock(mutex_);
  return !socket_.is_open();
}

void close_listener(LoopbackListener& listener) {
  // Declared outside the locked block so that the descriptor is closed after the mutex is
  // released. The move leaves the listener's socket at -1, which is what is_closed and try_accept
  // look for.
  Socket taken;
  {
    std::lock_guard lock(listener.mutex_);
    taken = std::move(listener.socket_);
  }
}

TryAccept try_accept(LoopbackListener& listener) {
  std::lock_guard lock(listener.mutex_);
  TryAccept result;
  if (!listener.socket_.is_open()) {
    result.kind = TryAccept::Kind::Closed;
    return result;
  }
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
  // are asked for again.
  int fd = ::accept4(listener.socket_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return result;
  result.kind = TryAccept::Kind::Connection;
  result.connection = Socket(fd);
  return result;
}

ConnectionRead read_callback_connection(CallbackConnection& connection, std::uint16_t port) {
  ConnectionRead result;
  // With 8,000 bytes held, room is 192 and the read below is cut to that. The inner min keeps the
  // unsigned subtraction from wrapping.
  std::size_t room = kCallbackRequestLimit - std::min(connection.bytes.size(), kCallbackRequestLimit);
  if (room == 0) {
    // Cannot happen: a full buffer has already been judged. Judge it again.
    result.kind = ConnectionRead::Kind::Complete;
    result.request =
        read_callback_request({reinterpret_cast<const char*>(connection.bytes.data()), connection.bytes.size()}, port);
    return result;
  }
  std::array<std::uint8_t, kCallbackReadBytes> buffer{};
  ssize_t n;
  do {
    n = ::recv(connection.socket.fd(), buffer.data(), std::min(room, buffer.size()), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    result.kind =
        errno == EAGAIN || errno == EWOULDBLOCK ? ConnectionRead::Kind::NothingNow : ConnectionRead::Kind::Dropped;
  } else if (n == 0) {
    result.kind = ConnectionRead::Kind::Dropped;
  } else {
    connection.bytes.insert(connection.bytes.end(), buffer.begin(), buffer.begin() + n);
    // A head can be split at any byte, so the whole buffer is judged again after each read, not
    // just the new part.
    result.request =
        read_callback_request({reinterpret_cast<const char*>(connection.bytes.data()), connection.bytes.size()}, port);
    result.kind = std::holds_alternative<IncompleteRequest>(result.request) ? ConnectionRead::Kind::Incomplete
                                                                            : ConnectionRead::Kind::Complete;
  }
  // This stack copy may hold the code and the state, so it is wiped whatever the read gave.
  wipe_memory(buffer.data(), buffer.size());
  return result;
}

void send_callback_page(Socket socket, CallbackPage page, bool french) {
  int fd = socket.fd();
  if (fd < 0) return;
  int flags = ::fcntl(fd, F_GETFL);
  // In blocking mode a full send buffer makes send wait, up to the time-out set below, instead of
  // failing at once and cutting the page short.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval two_seconds{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &two_seconds, sizeof two_seconds);
  std::string answer = callback_page_text(page, french);
  std::size_t sent = 0;
  while (sent < answer.size()) {
    // send may take only part of the answer, so the loop continues from `sent`. A time-out comes
    // back as -1 and ends the loop.
    ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // The socket closes when it goes out of scope.
}

}  // namespace brenmar
