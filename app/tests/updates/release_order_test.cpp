#include "config/app_identity.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

// The order in which the updater offers releases: only a strictly greater version.
TEST(ReleaseVersion, OrderOfVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a compared with b
  };
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0},
      {"1.0.0", "1.0.1", -1},
      {"1.2.0", "1.10.0", -1},  // numbers, not texts
      {"2.0.0", "1.99.99", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric before alphanumeric
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0+build.5", "1.0.0+build.6", 0},  // build metadata plays no part
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = parse_semantic_version(c.a);
    const auto b = parse_semantic_version(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_versions(*a, *b), c.order <=> 0);
    EXPECT_EQ(compare_versions(*b, *a), 0 <=> c.order);
  }
}

TEST(ReleaseVersion, RefusesWhatIsNoVersion) {
  for (const char* text :
       {"", "1", "1.0", "1.0.0.0", "v1.0.0", " 1.0.0", "1.0.0 ", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
        "1.0.0+", "1.0.0-a_b", "1.-1.0", "18446744073709551616.0.0", "1.0.x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_semantic_version(text).has_value());
  }
}

}  // namespace
}  // namespace brenmar
