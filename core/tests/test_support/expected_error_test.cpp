/*
 * Checks both outcomes of error_of: a failed result yields its error, even from a temporary, and a
 * successful one records a failure under this file's name and throws. The second test captures
 * that failure with a fake reporter, so the expected failure does not fail the test itself.
 */
#include "testing/expected_error.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <expected>
#include <string>

namespace brenmar {
namespace {

using Result = std::expected<int, std::string>;

TEST(ErrorOf, GivesTheErrorOfAFailure) {
  const Result failed = std::unexpected(std::string("no"));
  EXPECT_EQ(testing::error_of(failed), "no");
  EXPECT_EQ(testing::error_of(Result(std::unexpected(std::string("temporary")))), "temporary");
}

TEST(ErrorOf, ASuccessFailsTheTestAtTheCallAndStopsIt) {
  ::testing::TestPartResultArray results;
  bool reached = false;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    const Result ok = 1;
    EXPECT_THROW(
        {
          static_cast<void>(testing::error_of(ok));
          reached = true;
        },
        testing::MissingFailure);
  }
  EXPECT_FALSE(reached);
  // A missing throw would also be captured here and raise the count to 2.
  ASSERT_EQ(results.size(), 1);
  EXPECT_TRUE(results.GetTestPartResult(0).failed());
  EXPECT_EQ(std::string(results.GetTestPartResult(0).file_name()), __FILE__);
}

}  // namespace
}  // namespace brenmar
