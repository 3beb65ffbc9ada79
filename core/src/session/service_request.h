// send_service_request: one request to a path of the service's API host, with the
// transport's failures turned into the errors the user sees.
//
// The address is the API base followed by the path (plain concatenation; the path
// begins with "/"). Statuses are not judged here: every answer, 401 and 503 included,
// is returned for the caller to read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "errors/command_error.h"
#include "http/service_environment.h"
#include "http/service_transport.h"
#include "secrets/secret.h"

namespace brenmar {

// Without an API base: "catalog_not_set", and the body is dropped unsent. A body over
// the cap: "verification_failed". A refused or failed exchange: "catalog_unreachable".
std::expected<ServiceResponse, CommandError> send_service_request(
    const ServiceTransport& transport, const ServiceEnvironment& environment, RequestKind kind, std::string_view path,
    std::optional<SecretBytes> body, std::optional<std::string_view> bearer_token, std::uint64_t response_cap);

// The error of a failed send: "verification_failed" for TooLarge, "catalog_unreachable"
// for every other kind.
CommandError service_request_error(TransportFailure failure);

}  // namespace brenmar
