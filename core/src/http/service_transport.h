// ServiceTransport: the one road of every HTTP exchange with the maker's service.
//
// A request names the host whose base address it must lie under, its kind, an
// optional bearer token (borrowed) and the largest answer body it accepts. The
// transport checks the address before anything leaves the program, and reports every
// failure as one of four kinds. HTTP statuses are never failures: 3xx, 4xx and 5xx
// answers reach the caller as answers. Request and answer bodies live in wiping
// buffers, since they may carry a code, a verifier or a token.
//
// Implementations hold no per-request state and may be called from any number of
// threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/service_environment.h"
#include "io/byte_sink.h"
#include "secrets/secret.h"

namespace brenmar {

enum class RequestKind : std::uint8_t { Get = 0, PostForm = 1, PostJson = 2, PutJson = 3, PutZip = 4 };

// What a download accepts: the service's files, whose refusals come as JSON, or the
// program's own update file, which is only ever the file.
enum class DownloadAccept : std::uint8_t { FileOrJson = 0, FileOnly = 1 };

struct ServiceRequest {
  std::string address;                               // the whole URL
  std::optional<SecretBytes> body;                   // POST and PUT kinds; absent: empty
  std::optional<std::chrono::milliseconds> timeout;  // replaces the agent's overall time-out
  std::optional<std::string_view> bearer_token;      // borrowed from the caller
  std::uint64_t response_cap = 0;                    // largest answer body accepted
  ServiceHost host = ServiceHost::Api;
  RequestKind kind = RequestKind::Get;
  DownloadAccept accept = DownloadAccept::FileOrJson;  // downloads only
};

struct ServiceResponse {
  std::uint16_t status = 0;
  // The header values when present and made only of visible ASCII and tabs.
  std::optional<std::string> content_type;
  std::optional<std::string> date;
  SecretBytes body;  // empty for a successful download: that body went to the sink

  std::string_view body_text() const { return {reinterpret_cast<const char*>(body.data()), body.size()}; }
};

enum class TransportFailure : std::uint8_t {
  Refused = 0,      // nothing was sent: address, host, kind or token not allowed
  Unreachable = 1,  // the exchange failed (lookup, connection, TLS, time-out, protocol, read)
  TooLarge = 2,     // the answer body exceeds the request's cap
  SinkRefused = 3,  // download only: the caller's sink refused a piece
};

// The caller's sink of a download: takes a whole piece or fails.
using DownloadSink = ByteSink;

using TransportResult = std::expected<ServiceResponse, TransportFailure>;

class ServiceTransport {
 public:
  virtual ~ServiceTransport() = default;
  // One exchange; the answer body is read whole, bounded by the request's cap.
  virtual TransportResult send(const ServiceRequest& request) const = 0;
  // A GET on the API host whose 200 body streams into `sink`, never more than the cap.
  virtual TransportResult download(const ServiceRequest& request, DownloadSink& sink) const = 0;
  // A PUT of a zip archive on the API host; the request's own body is not used.
  virtual TransportResult upload(const ServiceRequest& request, std::span<const std::uint8_t> body) const = 0;
};

// Bytes of a text, in a wiping buffer (for request bodies).
SecretBytes secret_bytes_of(std::string_view text);

}  // namespace brenmar
