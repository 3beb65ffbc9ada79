/*
 * Serves one HTTP request per loopback connection. HostServer::run accepts a connection, waits for
 * a free slot and hands it to a detached thread. There serve_connection collects bytes and passes
 * the whole buffer to answer_request after each read, until that gives an answer, the peer stops
 * or the deadline passes. answer_request keeps no state between calls, so it reads the head again
 * from the start each time, and calls the routes only once the request is complete. The threads
 * share the slot count, which open_mutex guards, and the routes, which must therefore bear calls
 * from several threads at once.
 */
#include "host_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/command_gate.h"
#include "listener/request_head.h"
#include "text/text_case.h"

namespace brenmar {
namespace {

HostAnswer plain(int status, std::string_view text) {
  return {status, "text/plain; charset=utf-8", std::string(text)};
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 403:
      return "Forbidden";
    case 408:
      return "Request Timeout";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    default:
      return "Error";
  }
}

// A missing header counts as 0. The whole value must be digits: "1x" stops before the end, "-1" is
// no unsigned number and a value too large for size_t is out of range, and each of these gives
// none.
std::optional<std::size_t> content_length(const RequestHead& head) {
  const HeaderLine* line = find_header(head, "content-length");
  if (line == nullptr) return 0;
  std::size_t length = 0;
  const auto* end = line->value.data() + line->value.size();
  const auto read = std::from_chars(line->value.data(), end, length);
  if (read.ec != std::errc() || read.ptr != end) return std::nullopt;
  return length;
}

// The one value of the header `name`; none when it is missing or given more than once.
std::optional<std::string_view> single_header(const RequestHead& head, std::string_view name) {
  std::optional<std::string_view> found;
  for (const HeaderLine& line : head.headers) {
    if (!ascii_iequals(line.name, name)) continue;
    if (found) return std::nullopt;
    found = line.value;
  }
  return found;
}

bool has_header(const RequestHead& head, std::string_view name) {
  return find_header(head, name) != nullptr;
}

// Sent by the host's own page or a test: the Host names this listener and any Origin is
// the page's own.
bool from_own_page(const RequestHead& head, std::uint16_t port) {
  const std::string own = "127.0.0.1:" + std::to_string(port);
  if (single_header(head, "host") != own) return false;
  // Asked separately because single_header gives none for both no Origin and two. No Origin is
  // accepted; two fall through to the comparison and are refused.
  if (!has_header(head, "origin")) return true;
  return single_header(head, "origin") == "http://" + own;
}

// "application/json", with or without parameters such as a charset.
bool is_json_body(const RequestHead& head) {
  const auto type = single_header(head, "content-type");
  if (!type) return false;
  // Without a ';' find gives npos and the whole value is kept. "Application/JSON; charset=utf-8"
  // is cut to "Application/JSON", which matches; "application/jsonp" does not.
  std::string_view media = type->substr(0, type->find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  return ascii_iequals(media, "application/json");
}

// Connections being served, bounded.
std::mutex open_mutex;
std::condition_variable open_changed;
std::size_t open_count = 0;

// The whole request must arrive within `deadline` of the connection's start: a time
// limit per read alone would let a peer that sends a byte now and then hold its slot
// for ever, and 64 such peers every slot.
void serve_connection(int socket, const HostRoutes& routes, std::uint16_t port, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  // Bounds each blocking send to 30 seconds, so a peer that stops reading cannot hold the thread
  // in one. The request deadline covers receiving only.
  timeval limit{30, 0};
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string bytes;
  std::optional<HostAnswer> answer;
  char chunk[65536];
  while (!answer) {
    // Rounded up, so 0.4 ms left becomes a wait of 1 ms rather than 0, which would count as a
    // timeout before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{socket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      answer = plain(408, "the request took too long");
      break;
    }
    // Does not block even if poll returned early on a signal or reported data that is gone. Such a
    // read goes round the loop again, with the remaining time worked out afresh.
    const ssize_t n = ::recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    // The peer closed or the connection failed before the request was complete, so there is no
    // answer to send.
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    answer = answer_request(bytes, routes, port);
  }
  if (answer) {
    const std::string text = response_text(*answer);
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  ::shutdown(socket, SHUT_WR);
  ::close(socket);
}

}  // namespace

std::optional<HostAnswer> answer_request(std::string_view bytes, const HostRoutes& routes, std::uint16_t port) {
  RequestHead head;
  // The parser sees at most the first 8192 bytes. A head still partial when that many have arrived
  // can never complete, so it is refused instead of waiting for more.
  switch (read_request_head(bytes.substr(0, kHostHeadLimit), head, 64)) {
    case HeadParse::Malformed:
      return plain(400, "bad request");
    case HeadParse::Partial:
      if (bytes.size() >= kHostHeadLimit) return plain(400, "request head too large");
      return std::nullopt;
    case HeadParse::Complete:
      break;
  }
  // Checked before the method, path and body, so a request from elsewhere gets 403 as soon as its
  // head is read, and no route is called.
  if (!from_own_page(head, port)) return plain(403, "forbidden");
  std::string_view target = head.target;
  target = target.substr(0, target.find('?'));
  if (head.method == "POST" && target == "/invoke") {
    // Read first but reported after the content type, so a request with both wrong gets 415. The
    // size limit is checked before waiting for the body, so a body too large is refused from its
    // head alone.
    const auto length = content_length(head);
    if (!is_json_body(head)) return plain(415, "the body must be application/json");
    if (!length) return plain(400, "bad content length");
    if (*length > kMaxInvokeMessageBytes) return plain(413, "request too large");
    // head.length is where the body starts. Bytes beyond the stated length are ignored.
    if (bytes.size() - head.length < *length) return std::nullopt;
    return HostAnswer{200, "application/json", routes.invoke(bytes.substr(head.length, *length))};
  }
  if (head.method == "GET" || head.method == "HEAD") {
    if (!target.starts_with('/')) return plain(400, "bad request");
    target.remove_prefix(1);
    auto asset = routes.asset(target.empty() ? "index.html" : target);
    if (!asset) return plain(404, "not found");
    if (head.method == "HEAD") asset->body.clear();
    return asset;
  }
  return plain(405, "method not allowed");
}

std::string response_text(const HostAnswer& answer) {
  std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(reason(answer.status)) + "\r\n";
  text += "Content-Type: " + answer.content_type + "\r\n";
  text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  // No page of another site may frame the host's: the page's calls would carry the
  // host's own Origin.
  text += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n";
  text += "Connection: close\r\n\r\n";
  text += answer.body;
  return text;
}

std::optional<HostServer> HostServer::bind(std::uint16_t port, std::chrono::milliseconds request_deadline) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return std::nullopt;
  const int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname needs the size of the buffer on entry. It fills in the port the system chose when
  // `port` was 0, which the constructor then stores.
  socklen_t size = sizeof address;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(socket, 64) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(socket);
    return std::nullopt;
  }
  return HostServer(socket, ntohs(address.sin_port), request_deadline);
}

HostServer::HostServer(HostServer&& other) noexcept
    : socket_(other.socket_), port_(other.port_), request_deadline_(other.request_deadline_) {
  // Leaves the moved-from server without a socket, so that its destructor does not close the one
  // now owned here.
  other.socket_ = -1;
}

HostServer::~HostServer() {
  if (socket_ >= 0) ::close(socket_);
}

void HostServer::run(const HostRoutes& routes) {
  while (true) {
    const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    {
      // Waits after accepting: with every slot taken, one accepted connection is held here and
      // later ones queue in the kernel. The count rises before the thread starts, so it cannot
      // pass the limit. The deadline runs from the thread's start, not from the accept.
      std::unique_lock held(open_mutex);
      open_changed.wait(held, [] { return open_count < kHostConnections; });
      ++open_count;
    }
    // Copies the port and deadline but refers to `routes`, which the caller must keep alive; run
    // never returns, so a local of the caller's will do.
    std::thread([connection, &routes, port = port_, deadline = request_deadline_] {
      try {
        serve_connection(connection, routes, port, deadline);
      } catch (...) {
        ::close(connection);
      }
      std::lock_guard held(open_mutex);
      --open_count;
      open_changed.notify_one();
    }).detach();
  }
}

}  // namespace brenmar
