#include "signed_documents/verify_error.h"

#include "time/time_text.h"

namespace brenmar {

namespace {

constexpr std::int64_t kClockTolerance = 120'000;

}  // namespace

bool clock_is_wrong(const VerifyError& error, std::optional<std::string_view> date_header, std::int64_t now_ms) {
  if (error.kind != VerifyKind::AttestationNotYetValid && error.kind != VerifyKind::AttestationExpired) return false;
  if (!date_header) return false;
  const auto service_ms = parse_http_date(*date_header);
  if (!service_ms) return false;
  // An HTTP date lies within years 0000-9999, so these sums cannot overflow, while
  // `now_ms` may be any clock value.
  return now_ms > *service_ms + kClockTolerance || now_ms < *service_ms - kClockTolerance;
}

std::string_view verify_error_code(const VerifyError& error) {
  switch (error.kind) {
    case VerifyKind::NotAvailable:
      return "not_available";
    case VerifyKind::ReleaseKeyRevoked:
      return "release_not_installable";
    case VerifyKind::StatementSchemaNewer:
      return "update_needed";
    default:
      return "verification_failed";
  }
}

std::string_view verify_error_code(const VerifyError& error, std::optional<std::string_view> date_header,
                                   std::int64_t now_ms) {
  if (clock_is_wrong(error, date_header, now_ms)) return "clock_wrong";
  return verify_error_code(error);
}

CommandError map_verify_error(const VerifyError& error, std::optional<std::string_view> date_header,
                              std::int64_t now_ms) {
  return error_message_for_code(verify_error_code(error, date_header, now_ms));
}

}  // namespace brenmar
