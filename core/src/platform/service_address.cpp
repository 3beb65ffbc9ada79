/*
 * Decides by plain prefix comparison whether an address belongs to the selected host.
 */
#include "platform/service_address.h"

namespace brenmar {

bool is_allowed_service_url(const ServiceEnvironment& env, ServiceHost host, std::string_view address) {
  const std::string* base =
      host == ServiceHost::Identity ? &env.identity_base : (env.api_base ? &*env.api_base : nullptr);
  if (base == nullptr || base->size() < 8 || !base->starts_with("https://")) return false;
  return address.size() > base->size() && address.starts_with(*base) && address[base->size()] == '/';
}

}  // namespace brenmar
