/*
 * Builds a request for the API host from its parts, sends it through the transport and maps a
 * failed exchange to a user-facing error. An answer with a status such as 404 counts as success
 * here.
 */
#include "session/service_request.h"
#include "errors/error_code.h"

#include <string>

namespace brenmar {

CommandError service_request_error(TransportFailure failure) {
  if (failure == TransportFailure::TooLarge) return command_error(ErrorCode::VerificationFailed);
  return command_error(ErrorCode::CatalogUnreachable);
}

std::expected<ServiceResponse, CommandError> send_service_request(
    const ServiceTransport& transport, const ServiceEnvironment& environment, RequestKind kind, std::string_view path,
    std::optional<SecretBytes> body, std::optional<std::string_view> bearer_token, std::uint64_t response_cap) {
  if (!environment.api_base) return std::unexpected(command_error(ErrorCode::CatalogNotSet));
  ServiceRequest request;
  request.address = *environment.api_base;
  request.address.append(path);
  request.body = std::move(body);
  // The token is a view and not a copy, so the caller must keep its bytes alive until this
  // function returns.
  request.bearer_token = bearer_token;
  request.response_cap = response_cap;
  request.host = ServiceHost::Api;
  request.kind = kind;
  auto answer = transport.send(request);
  if (!answer) return std::unexpected(service_request_error(answer.error()));
  return std::move(*answer);
}

}  // namespace brenmar
