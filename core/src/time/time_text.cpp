/*
 * Converts between millisecond counts and date texts, with a day count as the step between them.
 * Formatting splits the count into days and a second of the day and asks civil_from_days for the
 * date. Parsing checks shape and ranges first, then builds the count from days_from_civil. The
 * HTTP form is rearranged into the RFC 3339 form and parsed as that, so both share one set of
 * range checks.
 */
#include "time/time_text.h"

#include <cstdio>

namespace brenmar {

namespace {

// Rounds the quotient down, where plain division rounds towards zero. Times before 1970 need this:
// -1 divided by 1000 gives -1 here and not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool is_leap(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned month_length(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table; the parser checks that before it calls.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Digits at [at, at + count) as a number, or -1 when any is not an ASCII digit.
int digits(std::string_view s, std::size_t at, std::size_t count) {
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

// Howard Hinnant's algorithms, in 400-year eras.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // The year is counted from March, so a leap day falls at its end and January and February belong
  // to the year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(year, 400);
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 gives year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
  // 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. The era's last day, 146096, becomes 145999 and
  // so gives year 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string format_rfc3339_utc(std::int64_t millis) {
  // -1 ms becomes second -1, day -1 and second of day 86399, which prints as 1969-12-31T23:59:59Z.
  const std::int64_t seconds = floor_div(millis, 1000);
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t sod = seconds - days * 86400;
  std::int64_t year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  char buf[48];
  const char* sign = year < 0 ? "-" : "";
  const long long abs_year = year < 0 ? -year : year;
  // A negative year is zero-padded to four characters in all, sign included.
  int year_width = year < 0 ? 3 : 4;
  std::snprintf(buf, sizeof buf, "%s%0*lld-%02u-%02uT%02d:%02d:%02dZ", sign, year_width, abs_year, month, day,
                static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60));
  return buf;
}

std::optional<std::int64_t> parse_rfc3339_utc(std::string_view s) {
  const bool with_millis = s.size() == 24;
  // The length is settled first, which keeps the fixed positions read below inside the text.
  if (s.size() != 20 && !(with_millis && s[19] == '.')) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s.back() != 'Z') {
    return std::nullopt;
  }
  const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  const int millis = with_millis ? digits(s, 20, 3) : 0;
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || millis < 0) return std::nullopt;
  if (month < 1 || month > 12) return std::nullopt;
  if (day < 1 || static_cast<unsigned>(day) > month_length(year, static_cast<unsigned>(month))) return std::nullopt;
  if (hour >= 24 || minute >= 60 || second >= 60) return std::nullopt;
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return (days * 86400 + hour * 3600 + minute * 60 + second) * 1000 + millis;
}

std::optional<std::int64_t> parse_http_date(std::string_view s) {
  if (s.size() != 29) return std::nullopt;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  if (s[3] != ',' || s[4] != ' ' || s.substr(25) != " GMT") return std::nullopt;
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (s.substr(8, 3) == kMonths[i]) month = i + 1;
  }
  if (month == 0) return std::nullopt;
  // "Sun, 06 Nov 1994 08:49:37 GMT" becomes "1994-11-06T08:49:37Z".
  std::string text;
  text.reserve(20);
  text.append(s.substr(12, 4));
  text.push_back('-');
  text.push_back(static_cast<char>('0' + month / 10));
  text.push_back(static_cast<char>('0' + month % 10));
  text.push_back('-');
  text.append(s.substr(5, 2));
  text.push_back('T');
  text.append(s.substr(17, 8));
  text.push_back('Z');
  return parse_rfc3339_utc(text);
}

}  // namespace brenmar
