// Time texts. Times are signed 64-bit milliseconds since 1970-01-01T00:00:00 UTC,
// in the proleptic Gregorian calendar without leap seconds. Nothing here reads a
// clock or a time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

// "YYYY-MM-DDTHH:MM:SSZ"; the milliseconds are dropped (rounded towards the past).
std::string format_rfc3339_utc(std::int64_t millis);

// Reads exactly "YYYY-MM-DDTHH:MM:SSZ" or "YYYY-MM-DDTHH:MM:SS.mmmZ"; none otherwise.
std::optional<std::int64_t> parse_rfc3339_utc(std::string_view text);

// Reads the fixed-length HTTP date form "Sun, 06 Nov 1994 08:49:37 GMT"; none otherwise.
std::optional<std::int64_t> parse_http_date(std::string_view text);

// Days from 1970-01-01 to a civil date, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

}  // namespace brenmar
