/*
 * Tests how a verification failure becomes the code and message of a command error. The kind of
 * failure picks one of four codes, and a further code, clock_wrong, replaces it when the failure
 * is about time and the local clock is too far from the service's Date header. The tests go from
 * the plain mapping to the clock rule's limits and then to the finished messages.
 */
#include "signed_documents/verify_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "time/time_text.h"

namespace brenmar {
namespace {

TEST(VerifyErrorCode, KindTable) {
  struct Row {
    VerifyKind kind;
    std::string_view code;
  };
  const Row rows[] = {
      {VerifyKind::NotAvailable, "not_available"},
      {VerifyKind::BodyTooLarge, "verification_failed"},
      {VerifyKind::AttestationNotYetValid, "verification_failed"},
      {VerifyKind::AttestationExpired, "verification_failed"},
      {VerifyKind::ReleaseKeyUnknown, "verification_failed"},
      {VerifyKind::ReleaseKeyRevoked, "release_not_installable"},
      {VerifyKind::StatementSchemaNewer, "update_needed"},
      {VerifyKind::ManifestDigest, "verification_failed"},
      {VerifyKind::SourceUnmatched, "verification_failed"},
      {VerifyKind::ManifestMalformed, "verification_failed"},
  };
  // Both forms of the call are checked, since the one with a date and a clock must fall back to
  // the plain mapping when there is no date to compare with.
  for (const Row& row : rows) {
    const VerifyError e = verify_error(row.kind, "detail");
    EXPECT_EQ(verify_error_code(e), row.code) << static_cast<int>(row.kind);
    // Without a Date header the clock rule never applies.
    EXPECT_EQ(verify_error_code(e, std::nullopt, 0), row.code) << static_cast<int>(row.kind);
  }
  // Every kind maps onto one of the four codes: three kinds have their own, the rest
  // are "verification_failed".
  for (int k = 0; k <= 33; ++k) {
    // The numbers 0, 18 and 25 are positions in the enum. Adding or moving a kind shifts them, so
    // this loop, including its upper bound of 33, has to be adjusted along with the enum.
    const auto code = verify_error_code(verify_error(static_cast<VerifyKind>(k)));
    const std::string_view want = k == 0    ? "not_available"
                                  : k == 18 ? "release_not_installable"
                                  : k == 25 ? "update_needed"
                                            : "verification_failed";
    EXPECT_EQ(code, want) << k;
  }
}

// The tolerance is inclusive and works in both directions: a difference of 120,000 keeps the
// kind's own code, 120,001 gives clock_wrong.
TEST(VerifyErrorCode, ClockRuleBlamesTheClockOnlyForTimeKindsPastTheTolerance) {
  constexpr std::string_view kDate = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::int64_t service = *parse_http_date(kDate);
  struct Row {
    const char* name;
    VerifyKind kind;
    std::optional<std::string_view> date;
    std::int64_t now;
    std::string_view code;
  };
  // The unreadable header has a one-digit day, which the parser rejects, and counts as no header.
  // Its clock value of 0 is far from 1994, so accepting the date would show up as clock_wrong. The
  // rows with the lowest and highest clock values guard the arithmetic: subtracting the service's
  // time from the lowest 64-bit value would overflow, so the distance can't be taken by plain
  // signed subtraction.
  const Row rows[] = {
      {"expired, local clock 120,000 ahead", VerifyKind::AttestationExpired, kDate, service + 120'000,
       "verification_failed"},
      {"expired, local clock 120,001 ahead", VerifyKind::AttestationExpired, kDate, service + 120'001, "clock_wrong"},
      {"expired, local clock 120,000 behind", VerifyKind::AttestationExpired, kDate, service - 120'000,
       "verification_failed"},
      {"expired, local clock 120,001 behind", VerifyKind::AttestationExpired, kDate, service - 120'001, "clock_wrong"},
      {"not yet valid, far off", VerifyKind::AttestationNotYetValid, kDate, service + 86'400'000, "clock_wrong"},
      {"not yet valid, clocks agree", VerifyKind::AttestationNotYetValid, kDate, service, "verification_failed"},
      {"no Date header", VerifyKind::AttestationExpired, std::nullopt, service + 86'400'000, "verification_failed"},
      {"unreadable Date header", VerifyKind::AttestationExpired, "Sun, 6 Nov 1994 08:49:37 GMT", 0,
       "verification_failed"},
      {"another time-free kind", VerifyKind::AttestationWindow, kDate, service + 86'400'000, "verification_failed"},
      {"revoked key keeps its code", VerifyKind::ReleaseKeyRevoked, kDate, service + 86'400'000,
       "release_not_installable"},
      {"clock at the lowest value", VerifyKind::AttestationExpired, kDate, std::numeric_limits<std::int64_t>::min(),
       "clock_wrong"},
      {"clock at the highest value", VerifyKind::AttestationExpired, kDate, std::numeric_limits<std::int64_t>::max(),
       "clock_wrong"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(verify_error_code(verify_error(row.kind), row.date, row.now), row.code) << row.name;
  }
}

TEST(MapVerifyError, GivesTheTablesMessage) {
  constexpr std::string_view kDate = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::int64_t service = *parse_http_date(kDate);
  // A difference of 600,000 is well past the tolerance, so the message blames the clock and not
  // the update.
  const CommandError clock = map_verify_error(verify_error(VerifyKind::AttestationExpired), kDate, service + 600'000);
  EXPECT_EQ(clock.code(), "clock_wrong");
  EXPECT_EQ(clock.message(),
            "Your computer's clock is wrong, so this update can't be checked. Correct the clock and try again.");
  // Without a date, the clock value of 0 has no effect and the kind alone picks the text.
  const CommandError newer = map_verify_error(verify_error(VerifyKind::StatementSchemaNewer), std::nullopt, 0);
  EXPECT_EQ(newer.code(), "update_needed");
  EXPECT_EQ(newer.message(), "Update Brenmar UI to install this version.");
}

}  // namespace
}  // namespace brenmar
