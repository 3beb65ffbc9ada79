/*
 * Tests by plain byte comparison whether an address lies under the selected host's base.
 */
#include "http/service_environment.h"

namespace brenmar {

bool is_allowed_service_url(const ServiceEnvironment& environment, ServiceHost host, std::string_view address) {
  const std::string* base = nullptr;
  if (host == ServiceHost::Identity) {
    base = &environment.identity_base;
  } else if (environment.api_base) {
    base = &*environment.api_base;
  }
  if (base == nullptr) return false;
  if (base->size() < 8 || !base->starts_with("https://")) return false;
  if (address.size() <= base->size() || !address.starts_with(*base)) return false;
  return address[base->size()] == '/';
}

}  // namespace brenmar
