/*
 * Reads version texts into numbers and compares the installed one with the one a setup was made
 * with. The message function parses both texts, decides by the numbers alone, and puts the
 * original texts into its wording.
 */
#include "versions/addon_version.h"

#include <limits>

#include "text/decimal.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number of the ASCII digits at the start of `text` and how many there are; none
// when there is no digit or the number passes 64 bits.
struct LeadingNumber {
  std::uint64_t value;
  std::size_t digits;
};

std::optional<LeadingNumber> leading_number(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_ascii_digit(text[n])) ++n;
  auto value = parse_decimal(text.substr(0, n));
  if (!value) return std::nullopt;
  return LeadingNumber{*value, n};
}

}  // namespace

std::optional<AddonVersion> parse_addon_version(std::string_view text) {
  text = trim_unicode_space(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);

  const std::size_t dot = text.find('.');
  const std::string_view first = text.substr(0, dot);
  auto major = leading_number(first);
  if (!major) return std::nullopt;

  AddonVersion version{major->value, std::nullopt};
  // "2-beta.3" has one digit in a first part of six characters, so its 3 is not taken as a minor
  // number.
  if (dot == std::string_view::npos || major->digits != first.size()) return version;
  std::string_view second = text.substr(dot + 1);
  // A third part is cut off: "1.2.3" leaves "2" here.
  second = second.substr(0, second.find('.'));
  if (auto minor = leading_number(second)) version.minor = minor->value;
  return version;
}

std::optional<std::string> addon_outdated_message(std::string_view name, std::string_view installed,
                                                  std::string_view made_with, std::optional<std::string_view> place) {
  const auto have = parse_addon_version(installed);
  const auto made = parse_addon_version(made_with);
  if (!have || !made) return std::nullopt;

  // A newer minor number alone gives no message: 1.5 installed against 1.2 is accepted.
  if (have->major > made->major) {
    std::string text = "Made with ";
    text.append(name).append(" ").append(made_with).append(", you have ").append(installed);
    text.append(": it may not import as made.");
    return text;
  }
  // The majors are equal when the minors count, since a greater one has returned above. "10"
  // against "10.2" is not older, because one minor is absent.
  const bool older = have->major < made->major || (have->minor && made->minor && *have->minor < *made->minor);
  if (!older) return std::nullopt;
  std::string text(name);
  text.append(" ").append(installed).append(" is older than the setup (made with ").append(made_with);
  if (place) {
    text.append("). Update it in ").append(*place).append(" first.");
  } else {
    text.append("). Update it first.");
  }
  return text;
}

}  // namespace brenmar
