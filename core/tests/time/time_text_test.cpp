/*
 * Pins the conversions between milliseconds since 1970 in UTC and two text forms, RFC 3339 and the
 * HTTP date. Fixed tables cover the edges of the calendar and of the syntax, and a seeded random
 * run then feeds the writer's text to the reader. The writer drops the milliseconds, so a round
 * trip gives the start of the second.
 */
#include <gtest/gtest.h>

#include <random>

#include "time/time_text.h"

namespace brenmar {
namespace {

TEST(TimeText, Formats) {
  struct Case {
    std::int64_t millis;
    const char* text;
  };
  // Milliseconds are floored, not cut toward zero: -1 falls in the last second of 1969, while 1999
  // is second 1. Years outside 0000 to 9999 are still written, with a sign or a fifth digit.
  for (const Case& c :
       {Case{0, "1970-01-01T00:00:00Z"}, Case{951782400000, "2000-02-29T00:00:00Z"}, Case{-1, "1969-12-31T23:59:59Z"},
        Case{1999, "1970-01-01T00:00:01Z"}, Case{1709247909000, "2024-02-29T23:05:09Z"},
        Case{-62167219200000, "0000-01-01T00:00:00Z"}, Case{253402300799999, "9999-12-31T23:59:59Z"},
        Case{-62167219201000, "-001-12-31T23:59:59Z"}, Case{253402300800000, "10000-01-01T00:00:00Z"}}) {
    EXPECT_EQ(format_rfc3339_utc(c.millis), c.text) << c.millis;
  }
}

TEST(TimeText, ReadsTheStrictForm) {
  EXPECT_EQ(parse_rfc3339_utc("2000-02-29T00:00:00Z"), 951782400000);
  EXPECT_EQ(parse_rfc3339_utc("2000-02-29T00:00:00.250Z"), 951782400250);
  EXPECT_EQ(parse_rfc3339_utc("0000-01-01T00:00:00Z"), -62167219200000);
  EXPECT_EQ(parse_rfc3339_utc("1969-12-31T23:59:59.999Z"), -1);
  EXPECT_EQ(parse_rfc3339_utc("2024-02-29T23:59:59Z"), 1709251199000);
  // 1900 is no leap year, being divisible by 100 but not by 400. A fraction has exactly three
  // digits or is left out with its point.
  for (const char* text : {"1900-02-29T00:00:00Z",      "2023-02-29T00:00:00Z",     "2024-13-01T00:00:00Z",
                           "2024-00-01T00:00:00Z",      "2024-04-31T00:00:00Z",     "2024-01-00T00:00:00Z",
                           "2024-01-01T24:00:00Z",      "2024-01-01T23:60:00Z",     "2024-01-01T23:59:60Z",
                           "2024-01-01T00:00:00.1Z",    "2024-01-01T00:00:00.12Z",  "2024-01-01T00:00:00.123456Z",
                           "2024-01-01T00:00:00z",      "2024-01-01t00:00:00Z",     "2024-01-01 00:00:00Z",
                           "2024-01-01T00:00:00+00:00", "2024-01-01T00:00:00",      "",
                           "2024-1-01T00:00:00Z",       "+024-01-01T00:00:00Z",     "2024-01-01T00:00:00,123Z",
                           "2024-01-01T00:00:0aZ",      "2024-01-01T00:00:00.12aZ", "2024-01-01T00-00:00Z"}) {
    EXPECT_EQ(parse_rfc3339_utc(text), std::nullopt) << text;
  }
}

TEST(TimeText, EveryWrittenTimeReadsBack) {
  std::mt19937_64 rng(7);
  // Years 0000 to 9999, the ones four digits can write.
  std::uniform_int_distribution<std::int64_t> range(-62167219200000, 253402300799999);
  for (int i = 0; i < 100000; ++i) {
    std::int64_t t = range(rng);
    // % keeps the sign, so the remainder is first brought into 0 to 999: for t = -1 it is -1, then
    // 999, and whole is -1000. A plain t - t % 1000 would give 0.
    std::int64_t whole = t - ((t % 1000) + 1000) % 1000;
    ASSERT_EQ(parse_rfc3339_utc(format_rfc3339_utc(t)), whole) << t;
  }
}

TEST(TimeText, HttpDates) {
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777000);
  EXPECT_EQ(parse_http_date("Mon, 06 Nov 1994 08:49:37 GMT"), 784111777000);  // weekday unchecked
  EXPECT_EQ(parse_http_date("Sun, 06xNov-1994_08:49:37 GMT"), 784111777000);  // separators unchecked
  // The comma, the colons, the month's case and GMT are checked. The last text has the right 29
  // bytes, but its weekday holds a two-byte letter.
  for (const char* text :
       {"Sun, 06 nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 6 Nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT ", "Sun, 06 Nov 1994 08:49:3 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994", "Sun, 31 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08-49:37 GMT",
        "Sun; 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT", "S\xc3\xbc, 06 Nov 1994 08:49:37 GMT"}) {
    EXPECT_EQ(parse_http_date(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace brenmar
