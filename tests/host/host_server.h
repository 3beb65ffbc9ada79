// The command host's HTTP side: one loopback listener, a thread per connection (at
// most kHostConnections at once), one request per connection.
//
//   POST /invoke  {"name": ..., "args": {...}}  ->  200, the envelope as the page gets it
//   GET  /<path>                                 ->  the embedded asset, "/" is index.html
//
// Only the host's own page and the tests reach it: a request must name the host as
// "127.0.0.1:<port>", may carry no Origin but "http://127.0.0.1:<port>" (403
// otherwise), and a call's body must be sent as application/json (415 otherwise), which
// a page of another origin cannot send without asking first. A browser's web site then
// cannot run a command, even one the developer has open while the tests run.
//
// A request head is at most 8 KiB and a body at most kMaxInvokeMessageBytes, and the
// whole request must arrive within the request deadline of the connection's start;
// anything else is answered 400, 404, 405, 408 or 413 and closed. Every answer forbids
// framing (X-Frame-Options: DENY).
//
// It is open to every local user of the machine: any process that can reach 127.0.0.1
// can run the commands, as the user who started it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

inline constexpr std::size_t kHostConnections = 64;
inline constexpr std::size_t kHostHeadLimit = 8192;
// Longer than a browser keeps a connection it opened ahead of a request (10 s in
// chromium) before it sends that request or drops the connection.
inline constexpr std::chrono::milliseconds kHostRequestDeadline{30'000};

struct HostAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};

struct HostRoutes {
  // The envelope of one call, from the request body; called on the connection's thread.
  std::function<std::string(std::string_view body)> invoke;
  // The asset at `path` (no leading "/"); none for 404.
  std::function<std::optional<HostAnswer>(std::string_view path)> asset;
};

// The answer to the request that `bytes` holds, sent to the host listening on `port`,
// or none while more bytes are needed. Pure, for tests.
std::optional<HostAnswer> answer_request(std::string_view bytes, const HostRoutes& routes, std::uint16_t port);

// The full response text of an answer (status line, headers, body).
std::string response_text(const HostAnswer& answer);

// The listening socket on 127.0.0.1.
class HostServer {
 public:
  // Binds `port` (0: one the system chooses); none when it cannot.
  static std::optional<HostServer> bind(std::uint16_t port,
                                        std::chrono::milliseconds request_deadline = kHostRequestDeadline);
  HostServer(HostServer&& other) noexcept;
  ~HostServer();

  std::uint16_t port() const { return port_; }
  // Serves connections until the process ends.
  [[noreturn]] void run(const HostRoutes& routes);

 private:
  HostServer(int socket, std::uint16_t port, std::chrono::milliseconds request_deadline)
      : socket_(socket), port_(port), request_deadline_(request_deadline) {}
  int socket_ = -1;
  std::uint16_t port_ = 0;
  std::chrono::milliseconds request_deadline_;
};

}  // namespace brenmar
