#include "platform/service_address.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

TEST(ServiceAddress, OnlyAddressesUnderAnHttpsBase) {
  const ServiceEnvironment env{"https://brenmar.example", "brenmar-ui", "https://api.brenmar.example/v"};
  struct Case {
    ServiceHost host;
    std::string_view address;
    bool want;
  };
  // With the API base ending in "/v", "/v/v1/me" passes because "/" follows the base, while
  // "/vx/me" shares the same prefix but goes on with "x".
  const Case cases[] = {
      {ServiceHost::Identity, "https://brenmar.example/oauth/token", true},
      {ServiceHost::Identity, "https://brenmar.example/", true},
      {ServiceHost::Identity, "https://brenmar.example", false},      // nothing follows the base
      {ServiceHost::Identity, "https://brenmar.examplex/me", false},  // the host name goes on
      {ServiceHost::Identity, "https://brenmar.example.evil/me", false},
      {ServiceHost::Identity, "https://BRENMAR.EXAMPLE/me", false},  // letter case counts
      {ServiceHost::Identity, "http://brenmar.example/me", false},
      {ServiceHost::Identity, "https://api.brenmar.example/v/me", false},  // the other host
      {ServiceHost::Identity, "", false},
      {ServiceHost::Api, "https://api.brenmar.example/v/v1/me", true},
      {ServiceHost::Api, "https://api.brenmar.example/v1/me", false},  // the path prefix is part of the base
      {ServiceHost::Api, "https://api.brenmar.example/vx/me", false},
      {ServiceHost::Api, "https://brenmar.example/me", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_service_url(env, c.host, c.address), c.want)
        << (c.host == ServiceHost::Api ? "api " : "identity ") << c.address;
  }
}

TEST(ServiceAddress, MissingOrPlainBasesAcceptNothing) {
  // Without an API base the API host gets no address, not even one that the identity base accepts
  // on the next line.
  const ServiceEnvironment no_api{"https://brenmar.example", "brenmar-ui", std::nullopt};
  EXPECT_FALSE(is_allowed_service_url(no_api, ServiceHost::Api, "https://brenmar.example/me"));
  EXPECT_TRUE(is_allowed_service_url(no_api, ServiceHost::Identity, "https://brenmar.example/me"));

  // The empty base matters because each address starts with an empty prefix, so a prefix test
  // alone would accept anything.
  for (const char* base : {"http://127.0.0.1:8443", "https:/", "", "HTTPS://brenmar.example", "ftp://x"}) {
    const ServiceEnvironment env{base, "brenmar-ui", std::string(base)};
    for (const std::string& address : {std::string(base) + "/me", std::string("https://brenmar.example/me")}) {
      EXPECT_FALSE(is_allowed_service_url(env, ServiceHost::Identity, address)) << base << " " << address;
      EXPECT_FALSE(is_allowed_service_url(env, ServiceHost::Api, address)) << base << " " << address;
    }
  }
  // "https://" itself is 8 bytes: the shortest base, allowed as the rule says.
  const ServiceEnvironment shortest{"https://", "brenmar-ui", std::nullopt};
  // The byte after the 8-byte base is "/" here and "x" in the next address, which is therefore
  // refused.
  EXPECT_TRUE(is_allowed_service_url(shortest, ServiceHost::Identity, "https:///x"));
  EXPECT_FALSE(is_allowed_service_url(shortest, ServiceHost::Identity, "https://x"));
}

}  // namespace
}  // namespace brenmar
