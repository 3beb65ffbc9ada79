// The service's environment: where its two hosts are and who the program is to them,
// and the address policy that decides which request addresses may be sent there.
//
// The identity host serves the OAuth endpoints; the API host serves everything else
// and may be missing (a build that cannot call the service). Both bases are texts
// such as "https://host" or "https://host/prefix", without a trailing "/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

struct ServiceEnvironment {
  std::string identity_base;
  std::string client_id;
  std::optional<std::string> api_base;
};

enum class ServiceHost : std::uint8_t { Identity = 0, Api = 1 };

// True only when the selected base exists, is at least 8 bytes long and begins with
// "https://", and `address` begins with the base byte for byte and continues with "/".
// Nothing is parsed or normalised: a host name in other letter case, or a base
// followed by anything but "/", is refused.
bool is_allowed_service_url(const ServiceEnvironment& environment, ServiceHost host, std::string_view address);

}  // namespace brenmar
