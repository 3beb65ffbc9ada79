#include "http/service_environment.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

TEST(IsAllowedServiceUrl, AcceptsOnlyAddressesUnderAnHttpsBase) {
  const ServiceEnvironment env{"https://id.example", "brenmar-ui", "https://api.example/base"};
  const ServiceEnvironment no_api{"https://id.example", "brenmar-ui", std::nullopt};
  const ServiceEnvironment plain{"http://127.0.0.1:8080", "brenmar-ui", "http://127.0.0.1:8081"};
  const ServiceEnvironment short_base{"https:/", "brenmar-ui", "https:/"};
  const ServiceEnvironment bare_scheme{"https://", "brenmar-ui", std::nullopt};
  struct Case {
    const ServiceEnvironment* env;
    ServiceHost host;
    const char* address;
    bool allowed;
  };
  // The slash after the base is what keeps out "id.examplex" and "id.example.evil". Letter case
  // must match exactly, and an unset API base allows no API address.
  const Case cases[] = {
      {&env, ServiceHost::Identity, "https://id.example/oauth/token", true},
      {&env, ServiceHost::Identity, "https://id.example/", true},
      {&env, ServiceHost::Identity, "https://id.example", false},
      {&env, ServiceHost::Identity, "https://id.examplex/oauth", false},
      {&env, ServiceHost::Identity, "https://id.example.evil/oauth", false},
      {&env, ServiceHost::Identity, "https://ID.example/oauth", false},
      {&env, ServiceHost::Identity, "https://api.example/base/v1/me", false},
      {&env, ServiceHost::Api, "https://api.example/base/v1/me", true},
      {&env, ServiceHost::Api, "https://api.example/v1/me", false},
      {&env, ServiceHost::Api, "https://api.example/basev1/me", false},
      {&env, ServiceHost::Api, "https://id.example/v1/me", false},
      {&no_api, ServiceHost::Api, "https://api.example/base/v1/me", false},
      {&no_api, ServiceHost::Identity, "https://id.example/oauth/revoke", true},
      {&plain, ServiceHost::Identity, "http://127.0.0.1:8080/oauth/token", false},
      {&plain, ServiceHost::Api, "http://127.0.0.1:8081/v1/me", false},
      {&short_base, ServiceHost::Identity, "https://x", false},
      {&bare_scheme, ServiceHost::Identity, "https:///x", true},
      {&short_base, ServiceHost::Api, "https:/x/y", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_service_url(*c.env, c.host, c.address), c.allowed) << c.address;
  }
}

}  // namespace
}  // namespace brenmar
