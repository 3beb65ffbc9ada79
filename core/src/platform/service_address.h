// The service's environment record and the address policy: a request address may be
// sent to the service with its credentials only when it lies under one of the
// environment's https base addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

// Base addresses are texts such as "https://host" or "https://host/prefix", without a
// trailing "/".
struct ServiceEnvironment {
  std::string identity_base;
  std::string client_id;
  std::optional<std::string> api_base;
};

enum class ServiceHost { Identity, Api };

// True only when the selected base exists, is at least 8 bytes and begins with
// "https://", and the address begins with the base byte for byte, is longer than it
// and continues with "/". Nothing is parsed or normalised: letter case counts.
bool is_allowed_service_url(const ServiceEnvironment& env, ServiceHost host, std::string_view address);

}  // namespace brenmar
