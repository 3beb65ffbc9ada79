// ServiceCalls: the three authorized requests that the add-on installers and the
// CurseForge readers make of the maker's service. The session store implements them;
// tests use a scripted fake. Each call sends the signed-in session's token; a caller
// never sees the token or the session.
//
// Failures carry the error code the user sees: "signed_out" (nobody signed in, or the
// session changed while the request ran), "sign_in_ended" (401), "catalog_not_set"
// (no API address in this build), "catalog_unreachable" (the request could not be
// completed); downloads also "download_too_large" (over the cap) and
// "download_refused" (the sink refused a write).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "errors/command_error.h"
#include "http/service_transport.h"
#include "io/byte_sink.h"

namespace brenmar {

// Told the size of each piece of a download's body as it arrives, before the sink is
// handed it (which may be later, on another thread); empty when nobody counts.
using DownloadArrivals = std::function<void(std::uint64_t bytes)>;

class ServiceCalls {
 public:
  virtual ~ServiceCalls() = default;

  // An authorized GET of `path` (beginning "/v1/") on the API host; the answer's body
  // holds at most `cap` bytes and is wiped when released.
  virtual std::expected<ServiceResponse, CommandError> service_get(std::string_view path, std::uint64_t cap) = 0;

  // As service_get; with a body, a POST sending it as it stands with the Content-Type
  // "application/x-www-form-urlencoded".
  virtual std::expected<ServiceResponse, CommandError> service_request(std::string_view path,
                                                                       std::optional<std::string_view> form_body,
                                                                       std::uint64_t cap) = 0;

  // An authorized GET whose 200 body streams into `sink`, at most `cap` bytes, each
  // piece told to `arrived` as it comes in. Any answer is returned with its status;
  // the body of a non-200 answer stays in the response for the caller to read.
  virtual std::expected<ServiceResponse, CommandError> service_download(std::string_view path, ByteSink& sink,
                                                                        std::uint64_t cap,
                                                                        const DownloadArrivals& arrived) = 0;
};

}  // namespace brenmar
