/*
 * Parses, prints and orders semantic versions. Parsing works from the right end of the text: the
 * build metadata is cut off first, then the pre-release, and what remains must be exactly three
 * dotted numbers. Comparison splits pre-release texts with the same helper and relies on the
 * parser's rule that a numeric pre-release identifier has no leading zero. The character tests are
 * plain ASCII ranges, so the locale has no influence.
 */
#include "config/app_identity.h"

#include <charconv>
#include <vector>

namespace brenmar {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty text as well; parse_number and check_identifiers therefore test for emptiness
// first.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (s.empty() || !all_digits(s)) return std::unexpected("the " + std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') return std::unexpected("the " + std::string(what) + " has a leading zero");
  std::uint64_t out = 0;
  // Only digits are left here, so the conversion can fail only by overflow: 18446744073709551615
  // passes and one more is too large.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return std::unexpected("the " + std::string(what) + " is too large");
  }
  return out;
}

// Empty parts are kept so that callers can see a stray dot: "1..2" gives "1", "" and "2", and an
// empty text gives one empty part. The parts are views into the caller's text and must not outlive
// it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

std::expected<void, std::string> check_identifiers(std::string_view s, bool numeric_rule, std::string_view what) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return std::unexpected("an empty " + std::string(what) + " identifier");
    for (char c : id) {
      if (!is_identifier_char(c)) return std::unexpected("a bad character in the " + std::string(what));
    }
    // Only a wholly numeric identifier falls under this rule: "01" is refused, while "0" and "0a"
    // pass.
    if (numeric_rule && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return std::unexpected("a leading zero in the " + std::string(what));
    }
  }
  return {};
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  // The build goes first because it may hold dashes itself: in "1.2.3+a-b" the dash belongs to the
  // build and there is no pre-release. A second plus ends up in the build and is refused there as
  // a bad character.
  std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    if (auto ok = check_identifiers(build, false, "build metadata"); !ok) return std::unexpected(ok.error());
    v.build = std::string(build);
    core = core.substr(0, plus);
  }
  // Only the first dash separates, so "1.2.3-rc-1" has the pre-release "rc-1".
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    std::string_view pre = core.substr(dash + 1);
    if (auto ok = check_identifiers(pre, true, "pre-release"); !ok) return std::unexpected(ok.error());
    v.pre_release = std::string(pre);
    core = core.substr(0, dash);
  }
  std::vector<std::string_view> numbers = split_dots(core);
  if (numbers.size() != 3) return std::unexpected(std::string("not three dotted numbers"));
  const std::string_view names[] = {"major version", "minor version", "patch version"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = parse_number(numbers[i], names[i]);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
  }
  return v;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // True orders above false, so 1.0.0 (empty pre-release) comes after 1.0.0-rc; two plain releases
  // are equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  std::vector<std::string_view> x = split_dots(a.pre_release);
  std::vector<std::string_view> y = split_dots(b.pre_release);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    bool xn = all_digits(x[i]);
    bool yn = all_digits(y[i]);
    if (xn && yn) {
      // The longer number is the larger, so 9 sorts before 10 without a conversion that a long
      // identifier could overflow.
      if (auto c = x[i].size() <=> y[i].size(); c != 0) return c;  // no leading zeros
      if (auto c = x[i].compare(y[i]) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier sorts below one with letters, so "1" comes before "alpha".
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x[i].compare(y[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // The shared identifiers are all equal, so the longer list is the higher: "alpha" sorts before
  // "alpha.1".
  return x.size() <=> y.size();
}

}  // namespace brenmar
